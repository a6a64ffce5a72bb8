/*
 * Carries out the helpers that work on one Shell's shared fields: status text, list naming,
 * sounds, saved lists, load generations, the login title and message boxes. A status text can also
 * rename the list from the current mode and mode_data, so a load must set those two before it
 * calls set_status. A login answer travels from a worker through apply_login_answer to
 * apply_login, which stores it and then sets the frame title.
 */
#include "app/shell/shell.h"

#include <wx/statusbr.h>

#include <filesystem>
#include <mutex>

#include "common/app_info.h"
#include "accounts/login_state.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/notification.h"

namespace vorlent::app {

void not_implemented(const char* name) { log_warning(std::string("not implemented: ") + name); }

void Shell::safe_call_after(std::function<void()> func) const { gate->post(std::move(func)); }

void Shell::set_status(const wxString& text) {
  if (status) status->SetStatusText(text);
  // The status that comes with the rows is no name: the list is named by
  // what it is.
  if (list && list->take_refilled()) name_list(mode, mode_data);
}

void Shell::name_list(const std::string& list_mode, const service::Json& list_mode_data) {
  // An empty title never takes the early return below: the control is given kListName each time,
  // while list_title stays empty.
  const wxString title = u8(modes.title(list_mode, list_mode_data));
  // The same name again is no change a reader should hear of.
  if (title == list_title && !title.empty()) return;
  list_title = title;
  if (list) platform::set_accessible_name(list->control(), title.empty() ? u8(kListName) : title);
}

void Shell::_show_notification(const std::string& title, const std::string& message) {
  std::string error;
  if (!platform::show_notification(frame, title, message, &error))
    log_error("显示通知失败: " + error);
}

void Shell::play_sound(const std::string& name, const std::string& what_failed) {
  static std::mutex mu;
  std::shared_ptr<platform::SoundPlayer> player;
  {
    // The lock covers only making the player and copying its pointer. Playing happens outside it,
    // so one sound does not hold up another thread, and the copy keeps the player alive meanwhile.
    std::lock_guard lock(mu);
    if (!sounds) sounds = std::make_shared<platform::SoundPlayer>();
    player = sounds;
  }
  auto file = platform::sound_file(name);
  std::error_code ec;
  // A missing sound file ends the call silently; the error_code form also keeps a failed lookup
  // from throwing on a worker.
  if (!std::filesystem::exists(file, ec)) return;
  std::string error;
  if (!player->play(file, &error)) log_error(what_failed + error);
}

void Shell::set_busy(bool busy, const wxString& text) {
  if (!text.empty())
    set_status(text);
  else if (status)
    // Only the busy state: no list's title.
    status->SetStatusText(busy ? u8("处理中…") : u8("就绪"));
}

void Shell::_select_first_and_focus() {
  if (!list || list->row_count() == 0) return;
  try {
    if (list->selected_index() < 0) {
      list->select(0);
      list->focus_row(0);
    }
    list->set_focus();
  } catch (...) {
  }
}

void Shell::_save_current_to_history(int when_none) {
  int selected = list ? list->selected_index() : -1;
  // With no row selected, selected_index gives a negative value and when_none is saved instead, so
  // -1 with the default becomes row 0.
  _save_current_to_history_at(selected >= 0 ? selected : when_none);
}

void Shell::_save_current_to_history_at(int selected_index) {
  NavState s;
  s.mode = mode;
  // Json values are copied whole, so later changes of the shown list never
  // reach a saved state.
  s.mode_data = mode_data.is_object() ? mode_data : service::Json::object();
  s.results = results;
  s.selected_index = selected_index;
  s.top_index = 0;
  try {
    if (list) s.top_index = list->top_row();
  } catch (...) {
    s.top_index = 0;
  }
  if (list) s.columns = list->columns();
  history_stack.push_back(std::move(s));
}

std::uint64_t Shell::invalidate_list_loads() {
  // A load started under generation 4 finds 5 here afterwards and no longer counts as current. As
  // its end is dropped too, it cannot clear the flag itself, so that is done here.
  loading = false;
  return ++list_generation;
}

wxString Shell::window_title(const LoginState& state) {
  wxString title = u8(APP_TITLE);
  if (state.logged_in) title += u8(" - 登录账号：") + u8(state.uname.empty() ? "未知用户" : state.uname);
  return title;
}

void Shell::apply_login(LoginState state) {
  login = std::move(state);
  if (frame) frame->SetTitle(window_title(login));
}

void Shell::update_window_title(std::function<void()> then) {
  if (!frame) return;
  // The worker holds its own reference, so the client outlives a logout that swaps the member
  // during the query.
  auto c = client;
  ui::run_in_background(
      frame,
      [c]() -> accounts::LoginAnswer {
        if (!c) return {};
        return accounts::query_login(*c);
      },
      [this, then](accounts::LoginAnswer a) {
        apply_login_answer(a);
        // Runs after login and the title are updated, so it can read the new state; when the query
        // fails, neither happens.
        if (then) then();
      },
      [](const ui::WorkError&) {}, gate);
}

void Shell::show_info(const wxString& text, const wxString& title) {
  if (dialogs) dialogs->message(frame, text, title, BoxKind::Information);
}

void Shell::show_error(const wxString& text, const wxString& title) {
  if (dialogs) dialogs->message(frame, text, title, BoxKind::Error);
}

bool Shell::ask_yes_no(const wxString& text, const wxString& title) {
  // Without dialogs the answer is no, so callers do not go ahead unasked.
  return dialogs && dialogs->ask_yes_no(frame, text, title);
}

}  // namespace vorlent::app
