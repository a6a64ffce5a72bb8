#pragma once
// The state every feature of the main window shares, and the helpers the
// features call. Features are built with a Shell& and reach each other only
// through the accessors below.
#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/background_flag.h"
#include "app/shell/main_list.h"
#include "app/shell/mode_registry.h"
#include "app/shell/nav_state.h"
#include "app/shell/ports.h"
#include "platform/sound_player.h"
#include "lists/text_rules.h"
#include "service/json.h"
#include "settings/player_config_manager.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/text.h"
#include "ui/ui_gate.h"

class wxStaticText;
class wxTextCtrl;
class wxChoice;
class wxButton;
class wxMenu;
class wxStatusBar;

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::accounts {
class CookieManager;
}

namespace vorlent::app {

// The toolkit's names, as every feature uses them.
using ui::BoxKind;
using ui::Clock;
using ui::Dialogs;
using ui::make_system_dialogs;
using ui::to_utf8;
using ui::u8;
using ui::UiGate;
// The one tag stripper lives with the other row text rules.
using lists::strip_tags;

// The list's name while no list with a title is shown.
inline constexpr const char* kListName = "结果列表";

// The account as the last login-state query saw it.
struct LoginState {
  bool known = false;       // no answer yet
  bool logged_in = false;
  std::string uname;
  std::int64_t mid = 0;
};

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
  // What speaks later asks the speech layer as it is then
  // (platform::speech_available): speech may come up after the start, or go.
  BackgroundFlag tolk_available;
  std::vector<std::string> temp_danmaku_files;

  // Workers copy this pointer; logging out swaps it while they still run.
  std::shared_ptr<service::BiliClient> client;
  std::unique_ptr<accounts::CookieManager> cookie_manager;
  LoginState login;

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
  std::string mode = modes::kHome;
  service::Json mode_data = service::Json::object();
  std::vector<NavState> history_stack;
  // Set and cleared on the GUI thread only, by the load that owns it.
  bool loading = false;
  double last_focus_time = 0;
  ModeRegistry modes;
  // Every list load carries the generation it started under; a load whose
  // generation is no longer current (a new list, F5, Backspace) is dropped.
  std::uint64_t list_generation = 0;

  // The short title the list is named by (its accessible name): that of
  // the list its mode shows, given once an emptied list has its rows again
  // or, going back, before the saved list comes back. Empty: none yet.
  wxString list_title;

  // How the features reach each other (see ports.h).
  Ports ports;
  // Searches of kinds other than videos and users, by the search type's
  // name ("live"), filled by the features that own them.
  std::map<std::string, std::function<void(const std::string& keyword)>> search_kinds;

  // ---- helpers ------------------------------------------------------------
  // Any thread: queues `func` for the GUI thread unless closing has begun;
  // it is dropped as well if closing begins before it runs.
  void safe_call_after(std::function<void()> func) const;
  void set_busy(bool busy, const wxString& text = wxString());
  void set_status(const wxString& text);
  // Names the list by the short title of the list `mode` shows with
  // `mode_data` (the mode registry's), kListName when it has none.
  void name_list(const std::string& list_mode, const service::Json& list_mode_data);
  // A desktop notification over the main window; a failure only goes to
  // the diagnostic output. GUI thread.
  void _show_notification(const std::string& title, const std::string& message);
  // Plays `name` ("RecvMsg.wav") from the sounds folder when it exists,
  // without waiting; a failure is logged with `what_failed` in front. Any
  // thread.
  void play_sound(const std::string& name, const std::string& what_failed);
  // The player behind play_sound, made on the first sound; tests give
  // their own before the first sound.
  std::shared_ptr<platform::SoundPlayer> sounds;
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
  // Asks the login state on a worker, then shows it in the title (and hands
  // it to `then` on the GUI thread).
  void update_window_title(std::function<void()> then = nullptr);
  // Takes a login-state answer (accounts::LoginAnswer) into `login` and the
  // title.
  template <class Answer>
  void apply_login_answer(const Answer& a);
  void apply_login(LoginState state);
  // The title for a login state.
  static wxString window_title(const LoginState& state);
  bool closing() const { return gate->closing(); }

  // Message boxes through the seam, parented on the frame.
  void show_info(const wxString& text, const wxString& title);
  void show_error(const wxString& text, const wxString& title);
  bool ask_yes_no(const wxString& text, const wxString& title);
};

template <class Answer>
void Shell::apply_login_answer(const Answer& a) {
  LoginState state;
  state.known = true;
  state.logged_in = a.state == Answer::State::LoggedIn;
  if (state.logged_in) {
    state.uname = a.uname;
    try {
      state.mid = std::stoll(a.user_id);
    } catch (...) {
      state.mid = 0;
    }
  }
  apply_login(std::move(state));
}

// The line a feature of a later version writes when its operation is
// reached before it exists.
void not_implemented(const char* name);

}  // namespace vorlent::app
