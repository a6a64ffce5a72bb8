#pragma once
// A flag that a start-up step delivers from a thread of its own, so that the
// step's waiting (a speech server starting, say) stays off the GUI thread.
// Reading it waits for the step, which has normally finished long before.
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace vorlent::app {

class BackgroundFlag {
 public:
  BackgroundFlag() { *this = false; }
  BackgroundFlag(const BackgroundFlag&) = delete;
  BackgroundFlag& operator=(const BackgroundFlag&) = delete;
  // The step may use what its owner tears down afterwards: it ends first.
  ~BackgroundFlag() { value_.wait(); }

  BackgroundFlag& operator=(bool value) {
    std::promise<bool> ready;
    ready.set_value(value);
    value_ = ready.get_future().share();
    return *this;
  }

  // Runs `step` on a thread of its own; its answer (false when it throws)
  // becomes the value. Falls back to running it here when no thread starts.
  void start(std::function<bool()> step) {
    auto ready = std::make_shared<std::promise<bool>>();
    value_ = ready->get_future().share();
    auto run = [ready, step = std::move(step)] {
      bool value = false;
      try {
        value = step();
      } catch (...) {
      }
      ready->set_value(value);
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();
    }
  }

  bool get() const { return value_.get(); }
  operator bool() const { return get(); }

 private:
  std::shared_future<bool> value_;
};

}  // namespace vorlent::app
