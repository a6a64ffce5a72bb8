/*
 * Turns activation, focus and keys on the main list into calls on the other features. Activation
 * picks a handler from the shell's mode and the row's kind, with ordinary playback as the last
 * resort. Loading more, refreshing and going back look up a mode in shell_.modes and call the hook
 * registered there, so a new mode needs an entry and no change here. In both key handlers,
 * returning without Skip() consumes the key, and Skip() lets the normal handling go on.
 */
#include "app/features/navigation_feature.h"

#include <wx/window.h>

#include <optional>

#include "app/features/live_feature.h"
#include "app/features/playback_feature.h"
#include "app/features/social_feature.h"
#include "app/shell/text.h"
#include "common/log.h"
#include "lists/lists_feature.h"

namespace vorlent::app {

using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {


// Readers take av_id first, then aid.
std::int64_t aid_of(const Json& row) {
  std::int64_t aid = int_at(row, "av_id", 0);
  // 0 means no id: a row with av_id 0 and aid 1234 gives 1234, and a row with neither gives 0.
  return aid != 0 ? aid : int_at(row, "aid", 0);
}

// Null, an empty object and false count as absent; anything else, even 0 or an empty string,
// counts as present.
bool present(const Json& row, const char* key) {
  const Json& v = member(row, key);
  return !v.is_null() && !(v.is_object() && v.empty()) && !(v.is_boolean() && !v.get<bool>());
}

bool all_three_held(const wxKeyEvent& evt) {
  return evt.ControlDown() && evt.ShiftDown() && evt.AltDown();
}

bool is_one_of(int key, std::initializer_list<int> keys) {
  for (int k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace

// The first matching test wins, so their order matters. Some rows go by kind in whatever mode,
// such as a user; others, such as a favorite folder, also need their own mode. An index outside
// the results is ignored.
void NavigationFeature::on_item_activated(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // A copy: the handlers below may replace the list.
  const ResultItem row = shell_.results[static_cast<size_t>(idx)];
  const std::string kind = kind_of(row);
  const std::string item_type = text_at(row, "item_type");
  // A reference, unlike row: a handler may change the mode, so it must not be read after one has
  // run.
  const std::string& mode = shell_.mode;
  auto& lists = shell_.lists();
  auto& playback = shell_.playback();

  if (mode == "multipart_selection" && kind == "multipart_selection") {
    playback._play_video_single(text_at(row, "bvid"), aid_of(row), text_at(shell_.mode_data, "title"),
                                int_at(row, "cid", 0));
  } else if (mode == "category" && item_type == "category") {
    lists._handle_category_selection(idx);
  } else if (kind == "user") {
    lists._show_user_content_in_main_list(idx);
  } else if (kind == "user_content_option") {
    // An unlisted content type does nothing; it does not fall through to playback, because this
    // branch is already taken.
    std::string content_type = text_at(row, "content_type");
    if (content_type == "videos" || content_type == "dynamics" || content_type == "collections")
      lists._load_user_content(content_type);
  } else if (kind == "dynamic" && present(row, "video_info")) {
    // The ids come from the nested object, the title from the dynamic itself. A dynamic with both
    // infos plays its video, and one with neither ends in on_play.
    const Json& info = member(row, "video_info");
    std::string title = text_at(row, "title");
    playback._play_video_single(text_at(info, "bvid"), aid_of(info),
                                title.empty() ? "动态中的视频" : title);
  } else if (kind == "dynamic" && present(row, "opus_info")) {
    lists._show_opus_detail(idx);
  } else if (mode == "favorites" && kind == "favorite_folder") {
    lists._show_favorite_videos_in_main_list(idx);
  } else if (mode == "bangumi" && kind == "bangumi") {
    lists._open_bangumi_detail(idx);
  } else if (mode == "articles" && kind == "article") {
    lists._open_article_detail(idx);
  } else if (mode == "live_menu") {
    shell_.live()._handle_live_menu_enter();
  } else if (mode == "ranking_menu") {
    lists._handle_ranking_menu_enter();
  } else if (mode == "live" && item_type == "live_room") {
    shell_.live()._open_live_room(idx);
  } else if (kind == "season" || kind == "series") {
    lists._load_collection_videos(idx);
  } else if (kind == "video" && start_interactive_if_any(row)) {
    // The test itself has already started the interactive video; when it is false, the row goes on
    // to on_play.
    return;
  } else {
    playback.on_play(idx);
  }
}

// True only once interactive playback has been asked for. With no client, a failed query or an
// ordinary video it returns false, and the caller plays the row the usual way.
bool NavigationFeature::start_interactive_if_any(const ResultItem& row) {
  const std::string bvid = text_at(row, "bvid");
  const std::int64_t aid = aid_of(row);
  Json info;
  try {
    if (!shell_.client) return false;
    // On the GUI thread: the window waits for this one short query.
    info = shell_.client->get_video_info(bvid.empty() ? std::nullopt : std::optional<std::string>(bvid),
                                         aid != 0 ? std::optional<std::int64_t>(aid) : std::nullopt);
  } catch (const std::exception& e) {
    log_debug(std::string("interactive check failed, playing as an ordinary video: ") + e.what());
    return false;
  }
  if (!service::BiliClient::is_interactive_video(info)) return false;
  // The row's own aid wins; the queried one fills in when the row has only a bvid.
  shell_.playback()._play_interactive_video(bvid, aid != 0 ? aid : int_at(info, "aid", 0),
                                            text_at(row, "title"));
  return true;
}

void NavigationFeature::on_item_focused(int idx) {
  const double now = shell_.clock.now_seconds();
  const double since = now - shell_.last_focus_time;
  // Updated on every focus, before the checks, so the pause is measured from the previous row and
  // not from the last load. Reaching the last row 0.2 s after the one before loads more in
  // followings (limit 0.1) but not in other lists (limit 0.3).
  shell_.last_focus_time = now;
  if (!shell_.list || idx < 0 || idx != shell_.list->row_count() - 1) return;
  // Holding Down passes the last row; a pause on it loads.
  const double pause = shell_.mode == "followings" || shell_.mode == "followers" ? 0.1 : 0.3;
  if (since > pause) _load_more();
}

void NavigationFeature::_load_more() {
  // Focus and keys can both ask for the same page; while a load runs, further requests are
  // dropped. A mode without the hook is passed over silently, whereas a refresh tells the user.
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
  // Taken off the stack before restoring, so the restore hook sees the history without this entry.
  // The invalidation also has to come first, or it would cancel the loads the restore begins.
  NavState state = std::move(shell_.history_stack.back());
  shell_.history_stack.pop_back();
  // Whatever load still runs belongs to the list being left.
  shell_.invalidate_list_loads();
  // Looked up by the saved mode, not the current one. Without a restore hook the home list is
  // loaded and the saved state is dropped.
  const ModeEntry* entry = shell_.modes.find(state.mode);
  if (entry && entry->restore)
    entry->restore(state);
  else
    shell_.lists()._load_home_first();
}

bool NavigationFeature::list_has_focus() const {
  if (!shell_.list) return false;
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* ctrl = shell_.list->control();
  // The focus may sit on a child inside the list's control, so both cases count.
  return focus && (focus == ctrl || ctrl->IsDescendant(focus));
}

void NavigationFeature::on_key_down(wxKeyEvent& evt) {
  const int key = evt.GetKeyCode();
  const int selected = shell_.list ? shell_.list->selected_index() : -1;
  // The index comes from the control, so it is checked against results; outside them the kind is
  // empty and matches no test.
  auto selected_kind = [&] {
    return selected >= 0 && selected < static_cast<int>(shell_.results.size())
               ? kind_of(shell_.results[static_cast<size_t>(selected)])
               : std::string();
  };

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
  // In audio mode the arrows seek by 5 seconds. If the seek reports false or throws, the key goes
  // on to the list.
  if ((key == WXK_LEFT || key == WXK_RIGHT) && shell_.player_mode == "audio") {
    bool done = false;
    try {
      done = key == WXK_LEFT ? shell_.playback().seek_audio_backward(5)
                             : shell_.playback().seek_audio_forward(5);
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
  if (key == WXK_MENU || key == WXK_WINDOWS_MENU) {
    if (selected >= 0 && shell_.list) {
      MainList* list = shell_.list;
      // Deferred, so the menu opens after this key event is finished. The row is fixed now, but
      // the handler is looked up when the call runs.
      shell_.safe_call_after([list, selected] {
        if (list->on_context_menu) list->on_context_menu(selected);
      });
    }
    return;
  }
  // Delete means something different in each of these modes. Elsewhere, or on a favorites row that
  // is no folder, the key is passed on.
  if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && selected >= 0) {
    if (shell_.mode == "toview") {
      shell_.lists().on_remove_toview(selected);
      return;
    }
    if (shell_.mode == "favorites" && selected_kind() == "favorite_folder") {
      shell_.lists().on_delete_favorite_folder(selected);
      return;
    }
    if (shell_.mode == "favorite_videos") {
      shell_.social().on_unfavorite_video_with_refresh(selected);
      return;
    }
    evt.Skip();
    return;
  }
  if (key == WXK_F2 && shell_.mode == "favorites" && selected >= 0 &&
      selected_kind() == "favorite_folder") {
    shell_.lists().on_rename_favorite_folder(selected);
    return;
  }
  if (key == WXK_F5) {
    _refresh_current_list();
    return;
  }
  // Covers a press on the last row, where the focus cannot move and on_item_focused would not
  // help. With 20 rows, Down on index 19 loads more and on 18 only moves. Without a selection the
  // top visible row stands in. The key is still skipped, so the list scrolls itself.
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
  // A char hook runs before the key-down event, so a Space that toggled playback never reaches
  // on_key_down, where it would activate the selected row. If the toggle fails, it does go on
  // there.
  if (key == WXK_SPACE && shell_.player_mode == "audio" && list_has_focus()) {
    bool done = false;
    try {
      done = shell_.playback().toggle_play_pause();
    } catch (const std::exception& e) {
      log_warning(std::string("audio player key: ") + e.what());
    }
    if (done) return;
  }
  evt.Skip();
}

}  // namespace vorlent::app
