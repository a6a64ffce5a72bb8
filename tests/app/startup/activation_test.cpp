// The guard's activation of the registered window, in-process: through the
// real listener and the GUI thread's queue.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <chrono>
#include <thread>

#include "app/single_instance.h"

namespace vorlent::app {
namespace {

// Runs the GUI queue for a while, as the event loop would.
void pump(double seconds) {
  auto end = std::chrono::steady_clock::now() +
             std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

template <class F>
bool pump_until(F condition, double seconds) {
  auto end = std::chrono::steady_clock::now() +
             std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    pump(0.02);
  }
  return condition();
}

class ActivationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(start_instance_server()); }
  void TearDown() override {
    set_main_window(nullptr);
    if (frame_) frame_->Destroy();
    pump(0.1);
  }
  // The request waits for the reply on its own thread while the GUI queue runs.
  bool request_while_pumping() {
    bool answered = false;
    std::thread t([&] { answered = send_show_command(); });
    pump(0.3);
    t.join();
    return answered;
  }

  wxWeakRef<wxFrame> frame_;
};

TEST_F(ActivationTest, RequestShowsTheHiddenRegisteredWindow) {
  frame_ = new wxFrame(nullptr, wxID_ANY, "guarded");
  set_main_window(frame_);
  frame_->Hide();
  ASSERT_FALSE(frame_->IsShown());
  EXPECT_TRUE(request_while_pumping());
  EXPECT_TRUE(pump_until([&] { return frame_->IsShown(); }, 2));
}

TEST_F(ActivationTest, RequestAfterTheWindowIsGoneIsAnsweredAndDoesNothing) {
  frame_ = new wxFrame(nullptr, wxID_ANY, "gone");
  set_main_window(frame_);
  frame_->Destroy();
  ASSERT_TRUE(pump_until([&] { return frame_.get() == nullptr; }, 2));
  EXPECT_TRUE(request_while_pumping());
  pump(0.3);  // the focus step 100 ms later must find nothing either
  EXPECT_TRUE(wxTopLevelWindows.empty());
}

TEST_F(ActivationTest, RequestWithNoWindowRegisteredIsStillAnswered) {
  set_main_window(nullptr);
  EXPECT_TRUE(request_while_pumping());
  EXPECT_TRUE(wxTopLevelWindows.empty());
}

TEST_F(ActivationTest, ShowingDirectlyIgnoresAWindowBeingClosed) {
  frame_ = new wxFrame(nullptr, wxID_ANY, "closing");
  set_main_window(frame_);
  frame_->Hide();
  frame_->Close(true);  // pending destruction
  _show_main_window();
  EXPECT_FALSE(frame_ && frame_->IsShown());
}

}  // namespace
}  // namespace vorlent::app
