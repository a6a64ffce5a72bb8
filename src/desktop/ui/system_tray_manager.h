#pragma once
// Hides one window to the notification area and brings it back. The icon is
// made at the first hide and stays until the window closes.
#include <wx/image.h>
#include <wx/toplevel.h>

#include <functional>
#include <memory>
#include <string>

#include "app/shell/ports/tray_port.h"
#include "ui/ui_gate.h"

class wxTaskBarIcon;
class wxMenu;

namespace vorlent::app {

class SystemTrayManager : public TrayHost {
 public:
  static constexpr int kHideDelayMs = 500;
  static constexpr int kNoticeDelayMs = 800;

  // `gate`: the owner's closing gate, when it has one.
  explicit SystemTrayManager(wxTopLevelWindow& window, std::shared_ptr<ui::UiGate> gate = nullptr);
  ~SystemTrayManager() override;

  void hide_to_tray(bool show_notification = true, bool show_messagebox = true) override;
  bool setup_tray();
  void restore_window();
  void quit_app();
  // Spoken instead where the desktop refuses it.
  void show_notification(const std::string& title, const std::string& message, int timeout = 5);
  void stop_tray() override;

  bool tray_supported() const { return tray_supported_; }
  bool is_tray_running() const { return is_tray_running_; }
  wxTaskBarIcon* tray_icon() const { return tray_icon_.get(); }
  const wxImage& icon_image() const { return icon_image_; }
  // The three-entry menu the icon shows.
  wxMenu* create_menu();

  static constexpr int kRestoreId = 7101;
  static constexpr int kQuitId = 7102;

 private:
  class Icon;
  void minimise_instead(bool show_notification);
  void hide_now();

  wxTopLevelWindow& main_window_;
  std::shared_ptr<ui::UiGate> gate_;
  std::unique_ptr<wxTaskBarIcon> tray_icon_;
  bool is_tray_running_ = false;
  bool tray_supported_ = false;
  wxImage icon_image_;
  // Queued work holds it weakly: a manager dropped before its window (or
  // its window's other handlers) leaves nothing behind that could run.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Runs `work` on the GUI thread while the window and this manager live;
  // after `delay_ms` when given.
  void queue(std::function<void()> work, int delay_ms = 0);
};

}  // namespace vorlent::app
