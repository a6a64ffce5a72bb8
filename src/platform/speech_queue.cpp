/*
 * Keeps a bounded queue of texts with at most one in flight: next() hands one out, sent() records
 * its id, and finished() frees the way for the next.
 */
#include "platform/speech_queue.h"

#include <algorithm>

namespace vorlent::platform {

std::optional<std::size_t> SpeechQueue::push(std::string text) {
  std::optional<std::size_t> to_log;
  if (waiting_.size() >= kWaitingLimit) {
    waiting_.pop_front();
    ++drops_;
    // True for powers of two only, so drops 1, 2, 4 and 8 are reported but not 3.
    if ((drops_ & (drops_ - 1)) == 0) to_log = drops_;
  }
  waiting_.push_back(std::move(text));
  return to_log;
}

std::optional<std::string> SpeechQueue::next() {
  if (state_ != State::idle || waiting_.empty()) return std::nullopt;
  std::string text = std::move(waiting_.front());
  waiting_.pop_front();
  state_ = State::sending;
  return text;
}

void SpeechQueue::sent(int id) {
  if (state_ != State::sending) return;  // cleared while it was sent
  const auto early = std::find(early_ends_.begin(), early_ends_.end(), static_cast<std::size_t>(id));
  if (id <= 0 || early != early_ends_.end()) {
    // A failed id may leave `early` at the end, so only a real match is cleared.
    if (id > 0) *early = 0;
    state_ = State::idle;
    return;
  }
  state_ = State::sent;
  id_ = static_cast<std::size_t>(id);
}

bool SpeechQueue::finished(std::size_t id) {
  if (id == 0) return false;
  if (state_ == State::sent && id == id_) {
    state_ = State::idle;
    return true;
  }
  // The end can arrive before sent() does; the id is kept so that sent() goes straight to idle.
  early_ends_[early_next_] = id;
  early_next_ = (early_next_ + 1) % early_ends_.size();
  return false;
}

void SpeechQueue::clear() {
  waiting_.clear();
  forget_in_flight();
}

void SpeechQueue::forget_in_flight() { state_ = State::idle; }

}  // namespace vorlent::platform
