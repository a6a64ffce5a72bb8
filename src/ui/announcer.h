#pragma once
// What a window says when its status text changes, and on which road: every
// text goes to platform/speech.h with its kind and its window, which decide
// when it is said (a status only while it is current, nothing past a key).
//
// This filter decides whether a text is news at all. A result is said once
// per event: the same text again is not said until the window tells that a
// new event began (the user's next action, a reload), so a second failure
// with the same text is heard as the news it is while a redraw stays
// silent. A progress text is said at a bounded rate and never twice before
// the next result; a quiet change is only shown. A result that a message
// box, the window's title or the focused control already carries is read by
// the screen reader there: it is shown, counts as said, and makes what the
// window still had waiting stale. Texts without a word (a bare "100%", a
// count) are never said: a reader cannot tell what they are about.
// GUI thread only.
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "platform/speech_schedule.h"
#include "ui/clock.h"

class wxWindow;

namespace vorlent::ui {

enum class Heard { Result, Progress, Quiet, Carried };

// One text a window shows on its status line, with the kind it is heard
// as: a step or count of work under way is a status (Progress), only an
// outcome is a result. A window keeps its texts in one table of these.
struct StatusText {
  // Where it has "{}", a detail goes (a count, a service's message, a
  // step a worker reports).
  std::string_view text;
  Heard heard;
  // The text with `detail` in place of its "{}".
  std::string with(std::string_view detail = {}) const;
};

// The window whose texts `window`'s are: its top-level window.
platform::SpeechSource speech_source(wxWindow* window);

// `text`, the news of `window`'s window, on the road of its kind: progress
// as the window's status, a result as its result; a carried result is not
// said and what the window had waiting goes stale.
void speak_status(wxWindow* window, const std::string& text, Heard kind);

class Announcer {
 public:
  // A progress text is said only this many seconds after anything said.
  static constexpr double kProgressInterval = 5.0;
  // Where a text that passed goes (Result, Progress, or Carried).
  using Speak = std::function<void(const std::string& text, Heard kind)>;

  // `window` is the one whose texts these are; `speak` defaults to the
  // program's speech.
  explicit Announcer(wxWindow* window = nullptr, Clock clock = {}, Speak speak = nullptr);
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // True when `text` was said.
  bool announce(const std::string& text, Heard kind);
  // A new event began: its result is said even where it repeats the last.
  void begin_event() { new_event_ = true; }

 private:
  Clock clock_;
  Speak speak_;
  std::string last_said_;
  bool new_event_ = false;
  double last_said_at_ = -std::numeric_limits<double>::infinity();
  // The progress texts said since the last result, newest last.
  std::deque<std::string> progress_said_;
};

}  // namespace vorlent::ui
