/*
 * Moves a window out of sight into the notification area, or minimises it where no tray exists,
 * and brings it back or closes it on request. The constructor settles once whether a tray is
 * available and prepares the picture; hide_to_tray then makes the icon when it is needed. Clicks
 * and menu choices on the icon come back as restore_window and quit_app. Hiding, restoring and
 * quitting go through queue(), so these calls return with the work merely scheduled, and it is
 * dropped if the manager goes first.
 */
#include "desktop/ui/system_tray_manager.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <chrono>
#include <thread>

#include "common/app_info.h"
#include "common/log.h"
#include "desktop/tray_icon_image.h"
#include "platform/speech.h"
#include "platform/ui/notification.h"
#include "platform/ui/window_ops.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::app {

using ui::u8;

namespace {

constexpr const char* kHiddenNotice = "已隐藏到系统托盘";
constexpr const char* kMinimisedNotice = "窗口已最小化";

wxImage draw_tray_icon() {
  auto rgb = desktop::tray_icon_pixels();
  wxImage image(desktop::kTrayIconSize, desktop::kTrayIconSize, false);
  if (!image.IsOk()) return image;
  // The copy is bounded by the source alone, so the pixels must fit the image: three bytes for
  // each of kTrayIconSize × kTrayIconSize pixels. The image was created uncleared, so they must
  // also fill it.
  std::copy(rgb.begin(), rgb.end(), image.GetData());
  return image;
}

}  // namespace

// On GTK this is a status icon driven by the GUI loop: the menu and the
// activation arrive on the GUI thread.
class SystemTrayManager::Icon : public wxTaskBarIcon {
 public:
  explicit Icon(SystemTrayManager& owner) : owner_(owner) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { owner_.restore_window(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { owner_.restore_window(); }, kRestoreId);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { owner_.quit_app(); }, kQuitId);
  }
  // wxWidgets deletes the returned menu after showing it, so each call has to supply a new one.
  wxMenu* CreatePopupMenu() override { return owner_.create_menu(); }

 private:
  SystemTrayManager& owner_;
};

SystemTrayManager::SystemTrayManager(wxTopLevelWindow& window, std::shared_ptr<ui::UiGate> gate)
    : main_window_(window), gate_(std::move(gate)) {
  // Asked once: a tray host that appears later is not noticed by this manager.
  tray_supported_ = wxTaskBarIcon::IsAvailable();
  if (!tray_supported_) {
    log_debug("no tray host: hiding minimises the window");
    return;
  }
  icon_image_ = draw_tray_icon();
  // A plain coloured square stands in for a failed drawing, so setup_tray still has a valid image
  // to show.
  if (!icon_image_.IsOk()) {
    icon_image_ = wxImage(desktop::kTrayIconSize, desktop::kTrayIconSize);
    icon_image_.SetRGB(wxRect(0, 0, desktop::kTrayIconSize, desktop::kTrayIconSize), 0x00, 0xA1, 0xD6);
  }
}

SystemTrayManager::~SystemTrayManager() { stop_tray(); }

void SystemTrayManager::queue(std::function<void()> work, int delay_ms) {
  std::weak_ptr<int> alive = alive_;
  auto guarded = [alive, work = std::move(work)] {
    if (alive.lock()) work();
  };
  if (delay_ms <= 0) {
    ui::window_post(&main_window_, gate_)(std::move(guarded));
    return;
  }
  // The wait runs on a worker; the work only while the window lives.
  ui::run_in_background(
      &main_window_,
      [delay_ms] { std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms)); },
      std::move(guarded), [](const ui::WorkError&) {}, gate_);
}

wxMenu* SystemTrayManager::create_menu() {
  auto* menu = new wxMenu();
  menu->Append(kRestoreId, u8("显示主界面"));
  menu->AppendSeparator();
  menu->Append(kQuitId, u8("退出程序"));
  return menu;
}

// Repeated calls are harmless: a running icon is kept. A new one is stored after SetIcon accepts
// it, so a refusal destroys the local icon and leaves the members as they were.
bool SystemTrayManager::setup_tray() {
  if (!tray_supported_) {
    log_debug("tray: not supported here");
    return false;
  }
  if (tray_icon_ && is_tray_running_) return true;
  if (!icon_image_.IsOk()) return false;
  try {
    auto icon = std::make_unique<Icon>(*this);
    wxIcon picture;
    picture.CopyFromBitmap(wxBitmap(icon_image_));
    if (!icon->SetIcon(picture, u8(APP_TITLE))) {
      log_debug("tray: the icon was refused");
      return false;
    }
    tray_icon_ = std::move(icon);
    is_tray_running_ = true;
    return true;
  } catch (const std::exception& e) {
    log_debug(std::string("tray: ") + e.what());
    is_tray_running_ = false;
    return false;
  }
}

void SystemTrayManager::hide_now() {
  try {
    main_window_.Hide();
  } catch (...) {
  }
}

void SystemTrayManager::minimise_instead(bool show_notification) {
  queue([this, show_notification] {
    // Without a window manager nothing can minimise: the window is hidden.
    if (!platform::WindowOps::minimise(main_window_)) main_window_.Hide();
    if (show_notification) this->show_notification(APP_TITLE, kMinimisedNotice);
  });
}

// A true window hide needs a working icon to come back from, so each failure on the way ends in
// minimise_instead.
void SystemTrayManager::hide_to_tray(bool show_notification, bool show_messagebox) {
  (void)show_messagebox;
  try {
    if (!tray_supported_) {
      minimise_instead(show_notification);
      return;
    }
    if (!tray_icon_ || !is_tray_running_) {
      if (!setup_tray()) {
        minimise_instead(show_notification);
        return;
      }
      // The window stays up while the icon comes up.
      queue([this] { hide_now(); }, kHideDelayMs);
      // The notice is a separate job; its longer delay (800 ms against 500 ms) is what places it
      // after the hide.
      if (show_notification)
        queue([this] { this->show_notification(APP_TITLE, kHiddenNotice); }, kNoticeDelayMs);
      return;
    }
    // The icon is already up, so there is nothing to wait for and one job does both steps in
    // order.
    queue([this, show_notification] {
      hide_now();
      if (show_notification) this->show_notification(APP_TITLE, kHiddenNotice);
    });
  } catch (const std::exception& e) {
    log_debug(std::string("tray hide: ") + e.what());
    minimise_instead(show_notification);
  }
}

// Undoes both ways of hiding: Show for a hidden window, Iconize(false) for a minimised one.
// Attention is requested whether or not the focus was obtained.
void SystemTrayManager::restore_window() {
  queue([this] {
    try {
      main_window_.Show(true);
      if (main_window_.IsIconized()) main_window_.Iconize(false);
      main_window_.Raise();
      if (!platform::WindowOps::bring_to_front(main_window_))
        log_debug("tray: the window system did not give the window the focus");
      platform::WindowOps::request_attention(main_window_);
    } catch (const std::exception& e) {
      log_debug(std::string("tray restore: ") + e.what());
    }
  });
}

void SystemTrayManager::quit_app() {
  // The icon goes after the menu that called us has finished.
  queue([this] {
    // If the window refuses to close, the icon is already gone; the next hide_to_tray makes a new
    // one.
    stop_tray();
    main_window_.Close();
  });
}

void SystemTrayManager::show_notification(const std::string& title, const std::string& message, int timeout) {
  (void)timeout;  // the desktop's notices last five seconds
  std::string error;
  if (platform::show_notification(&main_window_, title, message, &error)) return;
  log_debug("tray notification: " + error);
  // The window is gone either way: where no notice can show it, the user
  // still hears where it went.
  platform::say(message, platform::SpeechKind::result);
}

// Can be called again, as the destructor does after quit_app: with no icon left it just clears the
// flag.
void SystemTrayManager::stop_tray() {
  try {
    if (tray_icon_) {
      tray_icon_->RemoveIcon();
      // Deleted by the loop, never under its own event.
      wxTaskBarIcon* icon = tray_icon_.release();
      icon->Destroy();
    }
  } catch (...) {
  }
  is_tray_running_ = false;
}

}  // namespace vorlent::app
