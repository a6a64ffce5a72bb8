#pragma once
// The way back to the GUI thread for workers. Workers hold the gate (a
// shared pointer), never the window: once closing has begun, queued calls
// are dropped both when they are queued and when they would run.
#include <atomic>
#include <functional>
#include <memory>

namespace vorlent::ui {

class UiGate : public std::enable_shared_from_this<UiGate> {
 public:
  static std::shared_ptr<UiGate> create() { return std::shared_ptr<UiGate>(new UiGate()); }

  void close() { closing_.store(true); }
  bool closing() const { return closing_.load(); }
  // Any thread. False when the call was dropped at once.
  bool post(std::function<void()> func);

 private:
  UiGate() = default;
  std::atomic<bool> closing_{false};
};

}  // namespace vorlent::ui
