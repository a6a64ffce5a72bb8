#include "app/navigation_feature.h"

#include <wx/window.h>

#include <optional>

#include "live/ui/live_feature.h"
#include "playback/ui/playback_feature.h"
#include "social/ui/social_feature.h"
#include "ui/text.h"
#include "common/log.h"
#include "lists/ui/lists_feature.h"

namespace vorlent::app {

namespace {

bool all_three_held(const wxKeyEvent& evt) {
  return evt.ControlDown() && evt.ShiftDown() && evt.AltDown();
}

bool is_one_of(int key, std::initializer_list<int> keys) {
  for (int k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace

void NavigationFeature::on_item_activated(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // A copy: the action may replace the list.
  const ResultItem row = shell_.results[static_cast<size_t>(idx)];
  shell_.modes.activate(shell_.mode, idx, row);
}

void NavigationFeature::on_item_focused(int idx) {
  const double now = shell_.clock.now_seconds();
  const double since = now - shell_.last_focus_time;
  shell_.last_focus_time = now;
  if (!shell_.list || idx < 0 || idx != shell_.list->row_count() - 1) return;
  // Holding Down passes the last row; a pause on it loads.
  const ModeEntry* entry = shell_.modes.find(shell_.mode);
  const double pause = entry ? entry->load_more_pause : ModeEntry{}.load_more_pause;
  if (since > pause) _load_more();
}

void NavigationFeature::_load_more() {
  if (shell_.loading) return;
  const ModeEntry* entry = shell_.modes.find(shell_.mode);
  if (entry && entry->load_more) entry->load_more();
}

void NavigationFeature::_refresh_current_list() {
  const ModeEntry* entry = shell_.modes.find(shell_.mode);
  if (entry && entry->refresh) {
    entry->refresh();
    return;
  }
  shell_.show_info(u8("当前模式 '") + u8(shell_.mode) + u8("' 不支持刷新"), u8("提示"));
}

void NavigationFeature::on_go_back() {
  if (shell_.history_stack.empty()) return;
  NavState state = std::move(shell_.history_stack.back());
  shell_.history_stack.pop_back();
  // Whatever load still runs belongs to the list being left.
  shell_.invalidate_list_loads();
  const ModeEntry* entry = shell_.modes.find(state.mode);
  if (entry && entry->restore) {
    // Named before its rows come back, also where they come from a fetch.
    shell_.name_list(state.mode, state.mode_data);
    // Every list gets its own columns back, also where its restorer leaves
    // the columns alone (the user space).
    if (shell_.list && !state.columns.empty()) shell_.list->set_columns(state.columns);
    entry->restore(state);
  } else if (auto* lists = shell_.ports.find<ListsPort>())
    lists->_load_home_first();
}

bool NavigationFeature::list_has_focus() const {
  if (!shell_.list) return false;
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* ctrl = shell_.list->control();
  return focus && (focus == ctrl || ctrl->IsDescendant(focus));
}

void NavigationFeature::on_key_down(wxKeyEvent& evt) {
  const int key = evt.GetKeyCode();
  const int selected = shell_.list ? shell_.list->selected_index() : -1;

  // Global hotkeys: neither the list nor anything else acts on them.
  if (all_three_held(evt) && is_one_of(key, {WXK_UP, WXK_DOWN, WXK_LEFT, WXK_RIGHT, WXK_SPACE,
                                             WXK_PAGEUP, WXK_PAGEDOWN}))
    return;
  if (key == WXK_SPACE) {
    // GTK's tree view does not activate on Space; a plain Space on a
    // selected row does, as it does in a native list elsewhere.
    if (!evt.HasAnyModifiers() && selected >= 0) on_item_activated(selected);
    return;
  }
  if ((key == WXK_LEFT || key == WXK_RIGHT) && shell_.player_mode == "audio") {
    bool done = false;
    try {
      auto& playback = shell_.ports.get<PlaybackPort>();
      done = key == WXK_LEFT ? playback.seek_audio_backward(5) : playback.seek_audio_forward(5);
    } catch (const std::exception& e) {
      log_warning(std::string("audio player key: ") + e.what());
    }
    if (done) return;
    evt.Skip();
    return;
  }
  if (key == WXK_BACK) {
    on_go_back();
    return;
  }
  if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && selected >= 0) {
    const ModeEntry* entry = shell_.modes.find(shell_.mode);
    if (entry && entry->on_delete && entry->on_delete(selected)) return;
    evt.Skip();
    return;
  }
  if (key == WXK_F2 && selected >= 0) {
    const ModeEntry* entry = shell_.modes.find(shell_.mode);
    if (entry && entry->on_rename && entry->on_rename(selected)) return;
  }
  if (key == WXK_F5) {
    _refresh_current_list();
    return;
  }
  if (is_one_of(key, {WXK_DOWN, WXK_PAGEDOWN, WXK_NUMPAD_DOWN}) && shell_.list) {
    int rows = shell_.list->row_count();
    int pos = selected >= 0 ? selected : shell_.list->top_row();
    if (rows > 0 && pos >= rows - 1) _load_more();
  }
  evt.Skip();
}

void NavigationFeature::on_char_hook(wxKeyEvent& evt) {
  const int key = evt.GetKeyCode();
  if (all_three_held(evt) && is_one_of(key, {WXK_UP, WXK_DOWN, WXK_LEFT, WXK_RIGHT, WXK_PAGEUP,
                                             WXK_PAGEDOWN, WXK_HOME, WXK_END}))
    return;
  if (key == WXK_SPACE && shell_.player_mode == "audio" && list_has_focus()) {
    bool done = false;
    try {
      done = shell_.ports.get<PlaybackPort>().toggle_play_pause();
    } catch (const std::exception& e) {
      log_warning(std::string("audio player key: ") + e.what());
    }
    if (done) return;
  }
  evt.Skip();
}

}  // namespace vorlent::app
