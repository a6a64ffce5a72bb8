#pragma once
// What a window says to the screen reader when its status text changes.
// Nothing is said twice in a row; a progress text is said at a bounded rate
// and never twice before the next result; a quiet change is only shown.
// Texts without a word (a bare "100%", a count) are never said: a reader
// cannot tell what they are about. GUI thread only.
#include <deque>
#include <functional>
#include <limits>
#include <string>

#include "ui/clock.h"

namespace vorlent::ui {

enum class Heard { Result, Progress, Quiet };

class Announcer {
 public:
  // A progress text is said only this many seconds after anything said.
  static constexpr double kProgressInterval = 5.0;

  // `speak` defaults to the screen reader, queued behind what it says.
  explicit Announcer(Clock clock = {}, std::function<void(const std::string&)> speak = nullptr);
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // True when `text` was said.
  bool announce(const std::string& text, Heard kind);

 private:
  Clock clock_;
  std::function<void(const std::string&)> speak_;
  std::string last_said_;
  double last_said_at_ = -std::numeric_limits<double>::infinity();
  // The progress texts said since the last result, newest last.
  std::deque<std::string> progress_said_;
};

}  // namespace vorlent::ui
