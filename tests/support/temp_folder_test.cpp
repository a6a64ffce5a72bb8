// The tests' temporary folders: gone with the process that made them, and
// swept by the next one once everything that held their lock is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/folder_lock.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorlent::testing::ChildOptions;
using vorlent::testing::process_ended;
using vorlent::testing::start_tied_child;
using vorlent::testing::TempFolder;

namespace {

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

int exit_code_of(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment with one variable set.
std::vector<std::string> environment_with(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('=') + 1);
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(name, 0) != 0) out.emplace_back(*e);
  out.push_back(entry);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first whole line of the file, or nothing yet.
std::string first_line(const std::string& path) {
  const std::string text = read_file(path);
  const auto end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

template <class F>
bool within(std::chrono::milliseconds bound, F done) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A child killed and reaped when the test ends, however it ends.
struct TiedChild {
  pid_t pid = -1;
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~TiedChild() { end(); }
};

}  // namespace

TEST(TempFolders, OnlyFoldersWhoseLockIsFreeAreSwept) {
  const TempFolder root("sweep");
  const std::string ended = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());
  enum class Lock { Held, Free, None };
  struct Case {
    std::string name;
    bool folder;
    Lock lock;
    bool swept;
  } cases[] = {
      {"vorlent-tls-" + ended, true, Lock::Free, true},  // as the certificate's folder was named before
      {"vorlent-dl-" + ended + "-a1B2c3", true, Lock::Free, true},
      {"vorlent-web-engine-" + ended, true, Lock::Free, true},
      {"vorlent-home-" + ended + "-0", true, Lock::Free, true},
      // The number in the name says nothing either way; the lock does.
      {"vorlent-dl-" + alive + "-d4E5f6", true, Lock::Free, true},
      {"vorlent-dl-" + ended + "-g7H8i9", true, Lock::Held, false},
      {"vorlent-dl-" + alive + "-a1B2c3", true, Lock::Held, false},
      {"vorlent-dl-" + ended + "-j1K2l3", true, Lock::None, false},  // never on a guess
      {"vorlent-dl-Ab1cD2", true, Lock::Free, false},  // no process in the name
      {"vorlent-" + ended, true, Lock::Free, false},
      {"other-" + ended, true, Lock::Free, false},
      {"vorlent-picture-" + ended, false, Lock::None, false},  // a file, not a folder
  };
  std::vector<int> held;
  for (const auto& c : cases) {
    const fs::path p = root / c.name;
    if (!c.folder) {
      std::ofstream(p) << "x";
      continue;
    }
    fs::create_directories(p / "sub");
    std::ofstream(p / "sub" / "a.m4a") << "x";
    if (c.lock != Lock::None) {
      const int fd = vorlent::testing::hold_folder_lock(p);
      ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
      // A maker that was killed left its lock file behind, and nobody holds it.
      if (c.lock == Lock::Free) ::close(fd);
      else held.push_back(fd);
    }
    ::chmod((p / "sub").c_str(), 0500);  // a test may leave a folder read-only
  }
  // Lock files whose folder is gone (its maker was killed while removing
  // it): a free one goes, a held one stays.
  const fs::path lone_free = root / ("vorlent-dl-" + ended + "-p1Q2r3");
  const fs::path lone_held = root / ("vorlent-dl-" + ended + "-s4T5u6");
  for (const auto& lone : {lone_free, lone_held}) {
    fs::create_directory(lone);
    const int fd = vorlent::testing::hold_folder_lock(lone);
    ASSERT_GE(fd, 0);
    fs::remove(lone);
    if (lone == lone_free) ::close(fd);
    else held.push_back(fd);
  }
  vorlent::testing::sweep_stale_temp_folders(root.path());
  for (int fd : held) ::close(fd);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(root / c.name), !c.swept) << c.name;
    if (c.folder && c.lock != Lock::None)
      EXPECT_EQ(fs::exists(vorlent::testing::folder_lock_path(root / c.name)), !c.swept) << c.name;
  }
  EXPECT_FALSE(fs::exists(vorlent::testing::folder_lock_path(lone_free)));
  EXPECT_TRUE(fs::exists(vorlent::testing::folder_lock_path(lone_held)));
}

// A maker in another PID namespace (a container, a sandbox, a second test
// run) has a number in the folder's name that, seen from here, may belong to
// no process at all; its folder stays until its lock is free.
TEST(TempFolders, AFolderHeldInAnotherPidNamespaceStaysUntilItsHolderIsGone) {
  const TempFolder root("ns-sweep");
  const pid_t ended = ended_process();
  // In a namespace of its own the holder gets the number of a process that
  // has ended here: the shell, its first process, sets the next number.
  std::vector<std::string> argv = {"/usr/bin/unshare"};
  if (::geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-root-user"});
  argv.insert(argv.end(), {"--pid", "--fork", "--kill-child", "/bin/sh", "-c",
                           "echo \"$1\" >/proc/sys/kernel/ns_last_pid && \"$2\" held; exit $?", "sh",
                           std::to_string(ended - 1), VORLENT_FOLDER_HOLDER});
  ChildOptions options;
  options.environment = environment_with("TMPDIR=" + root.path().string());
  options.output_file = (root / "holder.out").string();
  TiedChild holder;
  ASSERT_EQ(start_tied_child(argv, options, holder.pid), 0);
  std::string held_path;
  ASSERT_TRUE(within(30s, [&] {
    held_path = first_line(options.output_file);
    return !held_path.empty() || process_ended(holder.pid);
  }));
  ASSERT_FALSE(held_path.empty()) << "the holder did not start: " << read_file(options.output_file);
  const std::string name = fs::path(held_path).filename().string();
  ASSERT_EQ(name.rfind("vorlent-held-" + std::to_string(ended) + "-", 0), 0u) << name;
  ASSERT_TRUE(::kill(ended, 0) != 0 && errno == ESRCH) << "the number was taken again here";

  vorlent::testing::sweep_stale_temp_folders(root.path());
  EXPECT_TRUE(fs::exists(held_path)) << "a live folder was swept";

  // Killed with its namespace, the holder removes nothing; its lock goes
  // with it, and then the folder.
  holder.end();
  EXPECT_TRUE(within(30s, [&] {
    vorlent::testing::sweep_stale_temp_folders(root.path());
    return !fs::exists(held_path);
  })) << "the folder of a holder that is gone stays";
}

// The display wrapper's folder holds its lock while the command runs (and
// goes when it ends).
TEST(TempFolders, TheDisplayWrapperHoldsItsFolderWhileItsCommandRuns) {
  const TempFolder root("wrapper");
  const std::string probe =
      "for d in \"$1\"/vorlent-xvfb-*; do"
      "  [ -d \"$d\" ] || continue;"
      "  if flock -n \"$d.lock\" true; then echo \"free $d\"; else echo \"held $d\"; fi;"
      "done";
  ChildOptions options;
  options.environment = environment_with("TMPDIR=" + root.path().string());
  options.output_file = (root / "probe.out").string();
  TiedChild wrapper;
  ASSERT_EQ(start_tied_child({VORLENT_WITH_XVFB, "/bin/sh", "-c", probe, "sh", root.path().string()},
                             options, wrapper.pid),
            0);
  ASSERT_TRUE(within(60s, [&] { return process_ended(wrapper.pid); }));
  const std::string out = read_file(options.output_file);
  EXPECT_EQ(out.rfind("held " + (root / ("vorlent-xvfb-" + std::to_string(wrapper.pid) + "-")).string(), 0),
            0u)
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // Neither the folder nor its lock is left.
  for (const auto& e : fs::directory_iterator(root.path()))
    EXPECT_NE(e.path().filename().string().rfind("vorlent-xvfb-", 0), 0u) << e.path();
}

TEST(TempFolders, GoWithTheirOwnerAndNotWithAForkedChild) {
  auto folder = std::make_unique<TempFolder>("owner");
  const fs::path path = folder->path();
  EXPECT_EQ(path.filename().string().rfind("vorlent-owner-" + std::to_string(::getpid()) + "-", 0), 0u)
      << path;
  fs::create_directories(path / "sub");
  std::ofstream(path / "sub" / "f") << "x";
  ::chmod((path / "sub").c_str(), 0500);
  const pid_t child = ::fork();
  if (child == 0) {
    folder.reset();
    ::_exit(0);
  }
  ASSERT_EQ(exit_code_of(child), 0);
  EXPECT_TRUE(fs::exists(path / "sub" / "f")) << "a child leaves its parent's folder alone";
  folder.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(vorlent::testing::folder_lock_path(path))) << "its lock stayed";
}

TEST(TempFolders, TheCertificatesFolderGoesWhenItsProcessEnds) {
  const TempFolder root("tls-end");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TMPDIR", root.path().c_str(), 1);
    const bool made = fs::exists(vorlent::testing::test_tls().cert_file) &&
                      fs::path(vorlent::testing::test_tls().cert_file).parent_path().parent_path() ==
                          root.path();
    std::exit(made ? 0 : 3);  // as a test program ends, failed cases or not
  }
  ASSERT_EQ(exit_code_of(child), 0) << "the certificate was made in the temporary folder";
  std::string left;
  for (const auto& e : fs::recursive_directory_iterator(root.path())) left += e.path().string() + " ";
  EXPECT_EQ(left, "");
}
