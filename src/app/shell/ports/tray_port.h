#pragma once
// Hiding a window to the notification area: the main window and each player
// window own one tray host, made by the desktop feature.
#include <memory>

class wxTopLevelWindow;

namespace vorlent::app {

// What a window needs of its tray manager.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual void hide_to_tray(bool show_notification, bool show_messagebox) = 0;
  virtual void stop_tray() = 0;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // A tray manager for `window`, which must outlive it (the window owns it).
  virtual std::unique_ptr<TrayHost> make_tray(wxTopLevelWindow& window) = 0;
};

}  // namespace vorlent::app
