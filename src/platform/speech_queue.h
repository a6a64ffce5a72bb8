#pragma once
// The program's texts that do not interrupt, on their way to the speech
// service. The service queues every message without end, so a flood (live
// danmaku read aloud, a burst of announcements) would pile up minutes of
// speech behind the user and hold back the screen reader's own messages
// queued after them. Here at most one is in the service at a time and only
// the newest few wait behind it; older waiting ones are dropped.
//
// Plain state, no lock: its owner guards it.
#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace vorlent::platform {

class SpeechQueue {
 public:
  static constexpr std::size_t kWaitingLimit = 4;

  // Adds a text behind the waiting ones, dropping the oldest waiting one
  // when the limit is reached. Returns the number of drops so far when this
  // drop is one to log (the 1st, 2nd, 4th, 8th...), so the log stays short.
  std::optional<std::size_t> push(std::string text);
  // The next text to send, when none is in the service; it counts as in the
  // service from here on.
  std::optional<std::string> next();
  // The service's id for the text next() gave (0 or less: refused).
  void sent(int id);
  // The service ended or cut message `id`. True when it was the one in the
  // service, so that the next may go.
  bool finished(std::size_t id);
  // Forgets what waits and the one in the service (an interrupt, silence,
  // or the service never telling the end).
  void clear();
  void forget_in_flight();

  bool in_flight() const { return state_ != State::idle; }
  bool in_flight(std::size_t id) const { return state_ == State::sent && id == id_; }
  std::size_t waiting() const { return waiting_.size(); }
  std::size_t drops() const { return drops_; }

 private:
  enum class State { idle, sending, sent };
  std::deque<std::string> waiting_;
  State state_ = State::idle;
  std::size_t id_ = 0;
  std::size_t drops_ = 0;
  // Ends that came before sent() learnt their id (the service's thread can
  // be faster than the sender's); a few suffice, one text is in flight.
  std::array<std::size_t, 8> early_ends_{};
  std::size_t early_next_ = 0;
};

}  // namespace vorlent::platform
