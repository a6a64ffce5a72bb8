#pragma once
// Tray icon and global hotkeys of the main window.
#include <wx/event.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/shell/ports/global_hotkey_port.h"
#include "app/shell/ports/tray_port.h"
#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::desktop {
class MenuPlaybackTarget;
}

namespace vorlent::app {

// The main window's commands the hotkeys run; set when the window wires its
// features. Each is called on the GUI thread.
struct DesktopCommands {
  std::function<void()> toggle_window_visibility;
  std::function<void()> on_sync_messages;
  std::function<void()> on_play_previous_item_menu;
  std::function<void()> on_play_next_item_menu;
  std::function<void()> on_play_pause_menu;
  std::function<void()> on_volume_decrease_menu;
  std::function<void()> on_volume_increase_menu;
  std::function<void()> on_stop_playback_menu;
};

class DesktopFeature : public TrayPort, public GlobalHotkeyPort {
 public:
  explicit DesktopFeature(Shell& shell);
  ~DesktopFeature() override;
  DesktopCommands commands;

  void init_tray();
  void stop_tray();
  void init_main_window_global_hotkeys();
  void cleanup_global_hotkeys();

  // The window's tray manager, or none.
  TrayHost* tray_manager() const { return tray_manager_.get(); }

  std::unique_ptr<TrayHost> make_tray(wxTopLevelWindow& window) override;
  void register_global_callback(const std::string& name, std::function<void()> callback) override;
  bool global_hotkeys_available() const override;

 private:
  Shell& shell_;
  std::unique_ptr<TrayHost> tray_manager_;
  std::shared_ptr<desktop::MenuPlaybackTarget> menu_target_;
  // What other features registered, applied again whenever the hotkeys start.
  std::map<std::string, std::function<void()>> extra_callbacks_;
  bool hotkeys_started_ = false;
};

}  // namespace vorlent::app
