// The work that the end of the process waits for, within its bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "common/before_exit.h"

using namespace std::chrono_literals;
using vorlent::run_before_exit;
using vorlent::wait_for_work_before_exit;

TEST(BeforeExit, TheEndWaitsForTheWorkBegunAndNoLongerThanItsBound) {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<bool> done{false};
  run_before_exit("held work", [released, &done] {
    released.wait();
    done = true;
  }, 60s);
  auto end = std::async(std::launch::async, [] { return wait_for_work_before_exit(); });
  EXPECT_EQ(end.wait_for(200ms), std::future_status::timeout) << "the end did not wait";
  go.set_value();
  EXPECT_TRUE(end.get());
  EXPECT_TRUE(done);

  // Work that outlives its bound is left to the end of the process; the
  // bound of the work that finished no longer holds it.
  std::promise<void> never;
  std::shared_future<void> held = never.get_future().share();
  run_before_exit("stuck work", [held] { held.wait(); }, 100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_work_before_exit());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "held by a bound of finished work";
  never.set_value();
}
