#pragma once
// Key presses delivered through GTK itself, as the window system would
// deliver them to the focused top-level window.
#include <functional>

class wxTopLevelWindow;

namespace vorlent::testing {

enum Modifier { kNone = 0, kCtrl = 1, kAlt = 2, kShift = 4 };

void press_key(wxTopLevelWindow* window, unsigned keyval, int modifiers = kNone);
// Runs the event loop until `done` or the time runs out (ms).
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000);
void pump(int ms = 100);

}  // namespace vorlent::testing
