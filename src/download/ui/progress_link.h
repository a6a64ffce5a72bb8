#pragma once
// What a download worker holds of its progress window: the cancel flag and
// a way to queue calls that run only while the window lives. Progress
// values are coalesced: the latest value is posted only while none is
// pending, so a fast download never floods the GUI thread.
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "ui/background.h"

namespace vorlent::download {

class ProgressLink : public std::enable_shared_from_this<ProgressLink> {
 public:
  ProgressLink(ui::WindowPost post, std::shared_ptr<std::atomic<bool>> cancel)
      : post_(std::move(post)), cancel_(std::move(cancel)) {
    for (auto& p : pending_) p.store(false);
    for (auto& v : values_) v.store(0);
  }

  bool should_cancel() const { return cancel_->load(); }
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }

  // Any thread: runs `func` on the GUI thread in call order while the
  // window lives.
  void run(std::function<void()> func) const { post_(std::move(func)); }

  // Any thread: `apply(latest value of slot)` on the GUI thread.
  void run_latest(size_t slot, double value, std::function<void(double)> apply) {
    values_[slot].store(value);
    if (pending_[slot].exchange(true)) return;
    auto self = shared_from_this();
    post_([self, slot, apply = std::move(apply)] {
      self->pending_[slot].store(false);
      apply(self->values_[slot].load());
    });
  }

 private:
  ui::WindowPost post_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::array<std::atomic<double>, 3> values_;
  std::array<std::atomic<bool>, 3> pending_;
};

}  // namespace vorlent::download
