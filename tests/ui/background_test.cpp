// The one way back from background work to a window: results for a window
// that has gone, or after the closing gate, never run; what the work throws
// reaches the error continuation with its text.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "service/bili_api_error.h"
#include "support/gui_keys.h"
#include "ui/background.h"

using namespace vorlent;
using vorlent::testing::pump;
using vorlent::testing::pump_until;

namespace {

// Holds a worker until the test lets it go.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard<std::mutex> lock(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return open; });
  }
};

}  // namespace

TEST(Background, ResultForAWindowDestroyedMeanwhileNeverRuns) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "w");
  auto latch = std::make_shared<Latch>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  bool ran = false, failed = false;
  // The continuation touches the frame: after the frame is gone that would
  // be a use after free (the ASan build reports it).
  ui::run_in_background(
      frame,
      [latch, finished] {
        latch->wait();
        finished->store(true);
        return 7;
      },
      [&ran, frame](int) {
        ran = true;
        frame->SetTitle("late");
      },
      [&failed](const ui::WorkError&) { failed = true; });
  frame->Destroy();
  pump(50);
  latch->release();
  ASSERT_TRUE(pump_until([&] { return finished->load(); }, 2000));
  pump(100);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(failed);
}

TEST(Background, WhatTheWorkThrowsReachesTheErrorContinuation) {
  struct Case {
    const char* name;
    std::function<int()> work;
    std::string message;
    bool service_error;
  };
  const Case cases[] = {
      {"service error", []() -> int { throw service::BiliApiError("获取视频信息失败: 啥都木有"); },
       "获取视频信息失败: 啥都木有", true},
      {"other error", []() -> int { throw std::runtime_error("disk full"); }, "disk full", false},
      {"anything else", []() -> int { throw 42; }, "未知错误", false},
  };
  wxFrame frame(nullptr, wxID_ANY, "w");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ui::WorkError> got;
    bool ran = false;
    ui::run_in_background(
        &frame, c.work, [&ran](int) { ran = true; }, [&got](const ui::WorkError& e) { got = e; });
    ASSERT_TRUE(pump_until([&] { return got.has_value(); }, 2000));
    EXPECT_FALSE(ran);
    EXPECT_EQ(got->message, c.message);
    EXPECT_EQ(got->service_error, c.service_error);
  }
}

TEST(Background, NothingRunsOnceTheGateCloses) {
  wxFrame frame(nullptr, wxID_ANY, "w");
  auto gate = ui::UiGate::create();
  auto latch = std::make_shared<Latch>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  bool ran = false;
  ui::run_in_background(
      &frame,
      [latch, finished] {
        latch->wait();
        finished->store(true);
      },
      [&ran] { ran = true; }, [&ran](const ui::WorkError&) { ran = true; }, gate);
  gate->close();
  latch->release();
  ASSERT_TRUE(pump_until([&] { return finished->load(); }, 2000));
  pump(100);
  EXPECT_FALSE(ran);
}

TEST(Background, PostsFromAnotherThreadRunOnTheGuiThreadWhileTheWindowLives) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "w");
  ui::WindowPost post = ui::window_post(frame);
  const std::thread::id gui = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::thread([post, &ran_on] {
    for (int i = 0; i < 3; ++i) post([&ran_on] { ran_on.push_back(std::this_thread::get_id()); });
  }).join();
  ASSERT_TRUE(pump_until([&] { return ran_on.size() == 3; }, 2000));
  for (const auto& id : ran_on) EXPECT_EQ(id, gui);
  EXPECT_TRUE(post.window_alive());

  frame->Destroy();
  pump(50);
  EXPECT_FALSE(post.window_alive());
  bool late = false;
  std::thread([post, &late] { post([&late] { late = true; }); }).join();
  pump(100);
  EXPECT_FALSE(late);
}

// The token of an owner that may go first: a window, a gate, both or
// neither. Its guarded hooks and its posts from other threads run on the GUI
// thread only while the owner lives.
TEST(LivenessToken, RunsGuardedAndPostedWorkOnlyWhileItsOwnerLives) {
  enum class End { Nothing, GateCloses, WindowGoes };
  struct Case {
    const char* name;
    bool window, gate;
    End end;
    bool alive_after;
  } cases[] = {{"neither window nor gate", false, false, End::Nothing, true},
               {"a gate that stays open", false, true, End::Nothing, true},
               {"a gate that closes", false, true, End::GateCloses, false},
               {"a window that goes", true, false, End::WindowGoes, false},
               {"a window whose gate closes", true, true, End::GateCloses, false},
               {"a window that goes, its gate open", true, true, End::WindowGoes, false}};
  const std::thread::id gui = std::this_thread::get_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxWeakRef<wxFrame> frame(c.window ? new wxFrame(nullptr, wxID_ANY, "owner") : nullptr);
    auto gate = c.gate ? ui::UiGate::create() : nullptr;
    const ui::LivenessToken alive(frame.get(), gate);
    EXPECT_TRUE(alive.alive());
    int hooked = 0;
    auto hook = alive.guard(std::function<void(int)>([&hooked](int n) { hooked += n; }));
    hook(1);
    std::vector<std::thread::id> ran_on;
    std::thread([alive, &ran_on] { alive.post([&ran_on] { ran_on.push_back(std::this_thread::get_id()); }); }).join();
    ASSERT_TRUE(pump_until([&] { return ran_on.size() == 1; }, 2000));
    EXPECT_EQ(ran_on[0], gui);

    // Queued before the owner goes, run after: dropped.
    bool late = false;
    std::thread([alive, &late] { alive.post([&late] { late = true; }); }).join();
    if (c.end == End::GateCloses) gate->close();
    if (c.end == End::WindowGoes) delete frame.get();
    // Queued calls run in turn: once this one has, the one above has been
    // run or dropped.
    bool after = false;
    wxTheApp->CallAfter([&after] { after = true; });
    ASSERT_TRUE(pump_until([&] { return after; }, 2000));
    EXPECT_EQ(late, c.alive_after);
    EXPECT_EQ(alive.alive(), c.alive_after);
    hook(10);
    EXPECT_EQ(hooked, c.alive_after ? 11 : 1);
    if (frame) frame->Destroy();
    pump(20);
  }
  // Owned by nothing: never alive, nothing posted.
  const ui::LivenessToken none;
  EXPECT_FALSE(none.alive());
  EXPECT_FALSE(none.post([] {}));
  EXPECT_FALSE(none.guard(std::function<void()>()));
}

// A screen reader asking a window about itself keeps the toolkit busy with
// requests of input priority; the toolkit's idle time, where queued calls
// used to run, then never comes. The answer of background work must not
// wait for the requests to stop.
TEST(Background, AResultReachesItsWindowWhileTheToolkitStaysBusy) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "w");
  struct Busy {
    bool result_ran = false;
    bool busy_when_it_ran = false;
    bool busy = true;
    std::chrono::steady_clock::time_point end;
  } busy;
  busy.end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* b = static_cast<Busy*>(data);
        if (b->result_ran || std::chrono::steady_clock::now() > b->end) {
          b->busy = false;
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &busy, nullptr);
  ui::run_in_background(
      frame, [] { return 7; },
      [&busy](int v) {
        busy.result_ran = v == 7;
        busy.busy_when_it_ran = busy.busy;
      },
      [](const ui::WorkError&) {});
  ASSERT_TRUE(pump_until([&] { return busy.result_ran && !busy.busy; }, 30000));
  EXPECT_TRUE(busy.busy_when_it_ran);
  frame->Destroy();
  pump(20);
}
