#pragma once
// Callbacks of the system-wide Ctrl+Alt+Shift combinations, by name. The
// combination of each name is fixed by the desktop feature's table (for
// example "open_sync_dialog" for Ctrl+Alt+Shift+I, run on the GUI thread).
#include <functional>
#include <string>

namespace vorlent::app {

class GlobalHotkeyPort {
 public:
  virtual ~GlobalHotkeyPort() = default;
  // Replaces the callback of `name`; kept across a restart of the hotkeys.
  // GUI thread.
  virtual void register_global_callback(const std::string& name, std::function<void()> callback) = 0;
  // False when this system has no global hotkeys (no X display).
  virtual bool global_hotkeys_available() const = 0;
};

}  // namespace vorlent::app
