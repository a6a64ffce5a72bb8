#pragma once
// The state every feature of the main window shares, and the helpers the
// features call. Features are built with a Shell& and reach each other only
// through the accessors below.
#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/background_flag.h"
#include "app/settings/player_config_manager.h"
#include "app/shell/clock.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_list.h"
#include "app/shell/mode_registry.h"
#include "app/shell/nav_state.h"
#include "app/shell/ui_gate.h"
#include "service/bili_api.h"

class wxStaticText;
class wxTextCtrl;
class wxChoice;
class wxButton;
class wxMenu;
class wxStatusBar;

namespace vorlent::accounts {
class CookieManager;
}

namespace vorlent::app {

class AccountsFeature;
class SocialFeature;
class PlaybackFeature;
class SyncFeature;
class LiveFeature;
class UploadFeature;
class SettingsMenuFeature;
class NavigationFeature;
class DesktopFeature;
class ListsFeature;

struct Shell {
  // GUI thread only.
  wxFrame* frame = nullptr;
  std::shared_ptr<UiGate> gate = UiGate::create();
  std::shared_ptr<Dialogs> dialogs;
  Clock clock;

  std::unique_ptr<settings::PlayerConfigManager> player_config_manager;
  std::string player_mode;
  std::string audio_playback_mode;
  // Delivered by the speech start-up, which runs beside the construction.
  BackgroundFlag tolk_available;
  std::vector<std::string> temp_danmaku_files;

  // Workers copy this pointer; logging out swaps it while they still run.
  std::shared_ptr<service::BiliClient> client;
  std::unique_ptr<accounts::CookieManager> cookie_manager;

  // Controls.
  MainList* list = nullptr;
  wxStaticText* list_label = nullptr;
  wxString original_list_label;
  wxTextCtrl* search_ctrl = nullptr;
  wxChoice* search_type_choice = nullptr;
  wxButton* search_btn = nullptr;
  wxStatusBar* status = nullptr;
  wxMenu* login_menu = nullptr;

  std::vector<std::string> search_history;
  int search_history_index = -1;
  std::string search_history_temp;

  // List state.
  std::vector<ResultItem> results;
  std::string mode = "home";
  service::Json mode_data = service::Json::object();
  std::vector<NavState> history_stack;
  // Set and cleared on the GUI thread only, by the load that owns it.
  bool loading = false;
  double last_focus_time = 0;
  ModeRegistry modes;
  // Every list load carries the generation it started under; a load whose
  // generation is no longer current (a new list, F5, Backspace) is dropped.
  std::uint64_t list_generation = 0;

  // Paging and context fields that dispatch and back navigation read.
  std::int64_t home_fresh_idx = 0;
  std::int64_t home_brush = 0;
  std::vector<std::int64_t> home_last_ids;
  int home_ps = 12;
  bool home_has_pubdate = true;
  std::string search_keyword;
  int search_page = 0;
  int search_page_size = 30;
  std::string search_type = "video";
  std::int64_t current_user_mid = 0;
  service::Json current_favorite_data;  // null when none

  // ---- helpers ------------------------------------------------------------
  // Any thread: queues `func` for the GUI thread unless closing has begun;
  // it is dropped as well if closing begins before it runs.
  void safe_call_after(std::function<void()> func) const;
  void set_busy(bool busy, const wxString& text = wxString());
  void set_status(const wxString& text);
  void _select_first_and_focus();
  // Pushes the shown list onto the back stack (deep copies of mode_data and
  // results); the selected row is the first selected one, else `when_none`.
  void _save_current_to_history(int when_none = 0);
  // The same with the row to select again given by the saver.
  void _save_current_to_history_at(int selected_index);
  // Ends every running list load: its rows and its end are dropped, and
  // `loading` is free for the load that replaces it. Returns the new
  // generation.
  std::uint64_t invalidate_list_loads();
  void update_window_title();
  bool closing() const { return gate->closing(); }

  // Message boxes through the seam, parented on the frame.
  void show_info(const wxString& text, const wxString& title);
  void show_error(const wxString& text, const wxString& title);
  bool ask_yes_no(const wxString& text, const wxString& title);

  // ---- features -----------------------------------------------------------
  AccountsFeature& accounts() { return *accounts_; }
  SocialFeature& social() { return *social_; }
  PlaybackFeature& playback() { return *playback_; }
  SyncFeature& sync() { return *sync_; }
  LiveFeature& live() { return *live_; }
  UploadFeature& upload() { return *upload_; }
  SettingsMenuFeature& settings_menu() { return *settings_menu_; }
  NavigationFeature& navigation() { return *navigation_; }
  DesktopFeature& desktop() { return *desktop_; }
  ListsFeature& lists() { return *lists_; }

  AccountsFeature* accounts_ = nullptr;
  SocialFeature* social_ = nullptr;
  PlaybackFeature* playback_ = nullptr;
  SyncFeature* sync_ = nullptr;
  LiveFeature* live_ = nullptr;
  UploadFeature* upload_ = nullptr;
  SettingsMenuFeature* settings_menu_ = nullptr;
  NavigationFeature* navigation_ = nullptr;
  DesktopFeature* desktop_ = nullptr;
  ListsFeature* lists_ = nullptr;
};

// The line a feature of a later version writes when its operation is
// reached before it exists.
void not_implemented(const char* name);

}  // namespace vorlent::app
