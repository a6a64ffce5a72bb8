#pragma once
// The test's own view of the X display: which top-level windows exist, and
// the few things a user or a window manager would do to them. Kept apart so
// that Xlib's macros stay out of the test sources.
#include <string>
#include <vector>

namespace vorlent::testing {

struct XWindow {
  unsigned long id = 0;
  std::string title;  // UTF-8
  bool viewable = false;
};

// Every child of the root window that carries a title.
std::vector<XWindow> titled_windows();
// The first window with exactly this title, or id 0.
XWindow find_window(const std::string& title);
// A key press and release (with Control held, when asked) typed at the
// window, which gets the focus first.
bool send_key(unsigned long window, unsigned long keysym, bool control = false);
// Return, so typed.
bool send_return_key(unsigned long window);
// The window manager's close request.
bool send_close_request(unsigned long window);
// Unmaps the window behind the program's back, as a window manager hiding it
// would.
bool withdraw_window(unsigned long window);

// A window manager's ping (_NET_WM_PING), which the toolkit answers from
// the program's event loop: a frozen loop leaves it unanswered.
enum class PingAnswer { Answered, Gone, Silent };
// Pings the window and waits up to `seconds` for the answer; Gone when the
// window does not exist (any more).
PingAnswer ping_window(unsigned long window, double seconds);

}  // namespace vorlent::testing
