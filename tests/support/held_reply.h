#pragma once
// A reply the fake service holds back until the test lets it go, so that a
// test can look at a window while its request runs. The hold has a bound:
// a test that never lets go still ends.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/fake_service.h"

namespace vorlent::testing {

class HeldReply {
 public:
  explicit HeldReply(Reply reply, std::chrono::milliseconds bound = std::chrono::seconds(30))
      : state_(std::make_shared<State>()) {
    state_->reply = std::move(reply);
    state_->bound = bound;
  }
  ~HeldReply() { release(); }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // For FakeService::on: each request waits until release().
  Handler handler() const {
    return [state = state_](const LoggedRequest&) {
      std::unique_lock lock(state->mu);
      ++state->asked;
      state->cv.wait_for(lock, state->bound, [&] { return state->released; });
      return state->reply;
    };
  }
  int asked() const {
    std::lock_guard lock(state_->mu);
    return state_->asked;
  }
  void release() {
    {
      std::lock_guard lock(state_->mu);
      state_->released = true;
    }
    state_->cv.notify_all();
  }
  // Holds the next requests again, answering them with `reply`.
  void hold(Reply reply) {
    std::lock_guard lock(state_->mu);
    state_->released = false;
    state_->reply = std::move(reply);
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    Reply reply;
    std::chrono::milliseconds bound{0};
    int asked = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorlent::testing
