#pragma once
// Key presses delivered through GTK itself, as the window system would
// deliver them to the focused top-level window.
#include <functional>

class wxTopLevelWindow;
class wxWindow;
typedef struct _GdkWindow GdkWindow;

namespace vorlent::testing {

enum Modifier { kNone = 0, kCtrl = 1, kAlt = 2, kShift = 4 };

void press_key(wxTopLevelWindow* window, unsigned keyval, int modifiers = kNone);
// The same on a GDK window of its own, such as a shown popup menu's.
void press_key_on(GdkWindow* window, unsigned keyval, int modifiers = kNone);
// A press or a release alone, with the modifiers held at that moment (a
// modifier's own press comes before it is held).
void key_down(wxTopLevelWindow* window, unsigned keyval, int modifiers = kNone);
void key_up(wxTopLevelWindow* window, unsigned keyval, int modifiers = kNone);
// Alt pressed and released with no other key.
void tap_alt(wxTopLevelWindow* window);
// Runs the event loop until `done` or the time runs out (ms).
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000);
void pump(int ms = 100);
// Runs what the event loop holds now, GTK's idle work included, to its end.
void run_queued();
// Xvfb has no window manager to give a window the keyboard focus: tells GTK
// that `top` has it, as the window manager would, then runs the loop briefly.
// GTK's tree view moves its cursor only in a focused window.
void give_keyboard_focus(wxWindow* top);
// As the window manager takes it away (another window activated).
void take_keyboard_focus(wxWindow* top);

}  // namespace vorlent::testing
