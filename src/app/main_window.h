#pragma once
// The program's one main window: a search row, the main list and a status
// bar, with menus whose commands reach the features.
#include <wx/accel.h>
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/shell/shell.h"

namespace vorlent::app {

class ListsFeature;
class PlaybackFeature;
class NavigationFeature;
class AccountsFeature;
class SocialFeature;
class SettingsMenuFeature;
class DesktopFeature;
class LiveFeature;
class SyncFeature;
class UploadFeature;
class DownloadFeature;

class MainFrame : public wxFrame {
 public:
  struct Options {
    // Builds the service client; throws when it cannot.
    std::function<std::shared_ptr<service::BiliClient>()> make_client;
    std::shared_ptr<Dialogs> dialogs;  // none: real message boxes
    bool load_home = true;
  };

  explicit MainFrame(Options options);
  ~MainFrame() override;

  // Runs the construction sequence. False when it ended with its message
  // (the window is then being closed and must not be used).
  bool construct();

  Shell& shell() { return shell_; }
  // The features, for the wiring and for tests.
  ListsFeature& lists();
  PlaybackFeature& playback();
  NavigationFeature& navigation();
  AccountsFeature& accounts();
  SocialFeature& social();
  SettingsMenuFeature& settings_menu();
  DesktopFeature& desktop();
  LiveFeature& live();
  SyncFeature& sync();
  UploadFeature& upload();
  DownloadFeature& download();

  // ---- operations other parts call ------------------------------------------
  void hide_to_tray(bool show_notification = true, bool show_messagebox = true);
  void show_from_tray();
  void _complete_window_restore();
  // Any thread.
  void toggle_window_visibility();
  void update_window_title() { shell_.update_window_title(); }
  void safe_call_after(std::function<void()> func) { shell_.safe_call_after(std::move(func)); }
  void set_busy(bool busy, const wxString& text = wxString()) { shell_.set_busy(busy, text); }
  void _select_first_and_focus() { shell_._select_first_and_focus(); }

  void on_hotkey_like();
  void on_hotkey_coin();
  void on_hotkey_favorite();
  void on_hotkey_triple();
  void on_hotkey_escape();
  void on_exit_app();
  void on_resize(wxSizeEvent& evt);
  void on_close(wxCloseEvent& evt);

  const int ID_HOTKEY_LIKE;
  const int ID_HOTKEY_COIN;
  const int ID_HOTKEY_FAVORITE;
  const int ID_HOTKEY_TRIPLE;
  const int ID_HOTKEY_ESCAPE;

 private:
  struct Features;

  void build_menus();
  void build_controls();
  void bind_events();
  void build_accelerators();
  // Runs the command of the window's accelerator table or menu bar that the
  // key names, ahead of the focused control's own key bindings; false when
  // the key is no accelerator.
  bool run_accelerator(const wxKeyEvent& evt);
  void run_row_hotkey(const std::function<void(int)>& action);

  Options options_;
  Shell shell_;
  std::unique_ptr<Features> features_;
  int toview_id_ = wxID_ANY;
  std::vector<wxAcceleratorEntry> accelerators_;  // the table set on the window
};

// Builds the main window; nullptr when construction ended with its message.
MainFrame* create_main_window();
MainFrame* create_main_window(MainFrame::Options options);

}  // namespace vorlent::app
