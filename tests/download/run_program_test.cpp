#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/process.h"
#include "temp_dir.h"

using vorlent::platform::run_program;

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
