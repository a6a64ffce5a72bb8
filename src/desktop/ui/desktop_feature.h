#pragma once
// Tray icon and global hotkeys of the main window.
#include <wx/event.h>

#include <memory>
#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

// What the main window needs of its tray manager.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual void hide_to_tray(bool show_notification, bool show_messagebox) = 0;
  virtual void stop_tray() = 0;
};

class DesktopFeature {
 public:
  explicit DesktopFeature(Shell& shell) : shell_(shell) {}
  void init_tray();
  void stop_tray();
  void init_main_window_global_hotkeys();
  void cleanup_global_hotkeys();

  // The window's tray manager, or none.
  TrayHost* tray_manager() const { return tray_manager_.get(); }

 private:
  Shell& shell_;
  std::unique_ptr<TrayHost> tray_manager_;
};

}  // namespace vorlent::app
