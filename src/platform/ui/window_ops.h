#pragma once
// Window functions the program needs beyond wx: bringing a window to the
// front, minimising when a window manager can do it, and child-window texts
// (a Windows-only facility, reported as unsupported here).
#include <optional>
#include <string>
#include <vector>

class wxDialog;
class wxTopLevelWindow;

namespace vorlent::platform {

class WindowOps {
 public:
  // False when the window cannot be minimised (no window manager).
  static bool minimise(wxTopLevelWindow& window);
  // Shows, restores, raises and activates; false when the system refused
  // to give it the focus. The control that had the focus in it has it
  // again; a window that never had one focused gives it to its first.
  static bool bring_to_front(wxTopLevelWindow& window);
  // Asks the window system to draw the user's attention to the window (its
  // taskbar entry) unless it is the active one. No event loop runs inside.
  static void request_attention(wxTopLevelWindow& window);
  // Ends a dialog that runs modally, with the cancel answer, whether its
  // loop is wx's or the toolkit's own (a native message box). The dialog's
  // ShowModal returns once control goes back to that loop.
  static void end_modal(wxDialog& dialog);
  // No value: not supported on this system.
  static std::optional<std::vector<std::string>> child_window_texts(wxTopLevelWindow& window);
};

}  // namespace vorlent::platform
