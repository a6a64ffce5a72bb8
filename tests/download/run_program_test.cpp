#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

using vorlent::platform::run_program;

namespace {

// The process runs (a zombie waiting for its parent to take it does not).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> out;
  for (pid_t p; in >> p;) out.push_back(p);
  return out;
}

}  // namespace

TEST(RunProgram, ArgumentsReachTheProgramVerbatim) {
  auto r = run_program({"/bin/printf", "%s|", "a b", "$(id)", "-x", "a:b", ";ls"});
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "a b|$(id)|-x|a:b|;ls|");
}

TEST(RunProgram, ExitStatusErrorsAndStdinFromDevNull) {
  // `cat` would wait for ever on an inherited terminal; /dev/null ends it.
  auto r = run_program({"/bin/sh", "-c", "cat; echo out; echo err >&2; exit 7"}, 5);
  EXPECT_TRUE(r.started());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 7);
  EXPECT_EQ(r.output, "out\n");
  EXPECT_EQ(r.errors, "err\n");

  EXPECT_EQ(run_program({"/nonexistent/ffmpeg"}).start_error, ENOENT);
  EXPECT_EQ(run_program({"no-such-program-vorlent"}).start_error, ENOENT);
}

TEST(RunProgram, LimitKillsTheProgramAndWhatItStarted) {
  auto started = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open: only killing the whole
  // group lets the call return.
  auto r = run_program({"/bin/sh", "-c", "/bin/sleep 30 & /bin/sleep 30"}, 0.3);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.succeeded());
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(RunProgram, KeepsOnlyTheTailOfALongOutput) {
  auto r = run_program({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; printf END"}, 10, 1000);
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output.size(), 1000u);
  EXPECT_EQ(r.output.substr(997), "END");
}

// The stop signal ends the program and what it started at once, as the limit
// does: a caller that ends leaves nothing of it running.
TEST(RunProgram, TheStopSignalKillsTheProgramAndWhatItStarted) {
  vorlent::testing::TempDir dir;
  const auto pids = dir / "pids";
  const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(stop, 0);
  std::thread signal([&] {
    // Once both are running.
    for (int i = 0; i < 1000 && pids_in(pids).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::uint64_t one = 1;
    (void)!write(stop, &one, sizeof one);
  });
  const std::string script = "/bin/sleep 30 & echo $! >> '" + pids.string() + "'; echo $$ >> '" + pids.string() +
                             "'; /bin/sleep 30";
  const auto started = std::chrono::steady_clock::now();
  auto r = run_program({"/bin/sh", "-c", script}, 0, 4096, stop);
  const auto took = std::chrono::steady_clock::now() - started;
  signal.join();
  close(stop);
  const auto left = pids_in(pids);
  // A killed process takes a moment to go on a loaded machine.
  std::vector<pid_t> outlived;
  for (pid_t p : left) {
    for (int i = 0; i < 1000 && running(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running(p)) {
      outlived.push_back(p);
      ::kill(p, SIGKILL);
    }
  }
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.succeeded());
  EXPECT_LT(took, std::chrono::seconds(20));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(outlived.empty()) << outlived.front();
}
