#pragma once
// What a window says to the screen reader when its status text changes.
// A result is said once per event: the same text again is not said until the
// window tells that a new event began (the user's next action, a reload), so
// a second failure with the same text is heard as the news it is while a
// redraw stays silent. A progress text is said at a bounded rate and never
// twice before the next result; a quiet change is only shown. A result that
// a message box, the window's title or the focused control already carries
// is read by the screen reader there: it is shown and counts as said, so that
// the user hears it once.
// Texts without a word (a bare "100%", a count) are never said: a reader
// cannot tell what they are about. GUI thread only.
#include <deque>
#include <functional>
#include <limits>
#include <string>

#include "ui/clock.h"

namespace vorlent::ui {

enum class Heard { Result, Progress, Quiet, Carried };

// For a window that keeps no announcer: `text` spoken, queued behind the
// screen reader, unless it is quiet or carried elsewhere.
void speak_status(const std::string& text, Heard kind);

class Announcer {
 public:
  // A progress text is said only this many seconds after anything said.
  static constexpr double kProgressInterval = 5.0;

  // `speak` defaults to the screen reader, queued behind what it says.
  explicit Announcer(Clock clock = {}, std::function<void(const std::string&)> speak = nullptr);
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // True when `text` was said.
  bool announce(const std::string& text, Heard kind);
  // A new event began: its result is said even where it repeats the last.
  void begin_event() { new_event_ = true; }

 private:
  Clock clock_;
  std::function<void(const std::string&)> speak_;
  std::string last_said_;
  bool new_event_ = false;
  double last_said_at_ = -std::numeric_limits<double>::infinity();
  // The progress texts said since the last result, newest last.
  std::deque<std::string> progress_said_;
};

}  // namespace vorlent::ui
