/*
 * Fills the shell's list with live-stream menus, areas and rooms, and opens a chosen room in the
 * player. A list request first saves the current view to history, then invalidates earlier loads
 * and hands the work to fetch_for_list, whose reply builds the rows. The state lives in the shell:
 * mode picks the registered handlers, results holds the rows behind the list, and mode_data
 * records which list is shown and how far it has been paged. Restoring a view from history
 * rebuilds it from the saved rows without a new request. Opening a room runs outside
 * fetch_for_list, so a change of list does not cancel it.
 */
#include "live/ui/live_feature.h"

#include <wx/statusbr.h>

#include "app/shell/list_source.h"
#include "app/shell/ports/playback_port.h"
#include "live/live_lists.h"
#include "service/bili_api.h"
#include "service/bili_api_error.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::app {

using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {

// First pages and later pages must ask for the same size, or the page numbers kept in mode_data
// would no longer line up with the rows already loaded.
constexpr int kPageSize = 30;

std::vector<ListColumn> menu_columns() { return {{u8("菜单"), 600}}; }
std::vector<ListColumn> area_columns() { return {{u8("分区"), 600}}; }
// live::room_cells supplies the cells of each room row, so its order has to agree with the order
// of these columns.
std::vector<ListColumn> room_columns() {
  return {{u8("直播间标题"), 400}, {u8("主播"), 150}, {u8("人气"), 100}, {u8("分区"), 100}};
}

// The menu's two levels.
std::string menu_title(const Json& md) {
  // A missing level counts as "main"; any other value is titled as the area list.
  return text_at(md, "level", "main") == "main" ? live::kLiveMenuTitle : live::kAreaListTitle;
}

// A search's rooms, the followed rooms, or an area's (the recommended
// rooms are the area list of no area).
std::string room_list_title(const Json& md) {
  // The search keyword is tested first, so it decides the title even when mode_data also carries
  // an area name or the followed flag.
  if (!text_at(md, "live_search_keyword").empty()) return titles::kSearchResults;
  const Json& followed = member(md, "is_followed");
  // The type is checked before the value is read, so a missing or non-boolean flag counts as not
  // followed.
  if (followed.is_boolean() && followed.get<bool>()) return live::kFollowedTitle;
  return text_at(md, "live_area_name");
}

// Strips spaces only, not tabs or line breaks. For "  ab " b is 2 and e is 3, so substr(2, 2)
// gives "ab"; an empty or all-space string gives "". Working on bytes is fine for UTF-8, where a
// space byte is never part of a longer character.
std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// Registers the live modes, their row actions and the "live" search kind with the shell. The
// callbacks hold a raw this, so the feature must stay at its address for as long as the shell can
// call them.
LiveFeature::LiveFeature(Shell& shell) : shell_(shell) {
  // The live lists are never refreshed: F5 reports that they cannot be.
  ModeEntry menu;
  menu.title_of = menu_title;
  menu.restore = [this](const NavState& s) { _restore_live_menu_state(s); };
  shell_.modes.add(modes::kLiveMenu, std::move(menu));
  ModeEntry rooms;
  rooms.title = live::kRoomListTitle;
  rooms.title_of = room_list_title;
  rooms.load_more = [this] { _load_live_more(); };
  rooms.restore = [this](const NavState& s) { _restore_live_state(s); };
  shell_.modes.add(modes::kLive, std::move(rooms));
  // The index passed in is ignored: the handler reads the list's own selection, whereas the room
  // action below uses the index it is given.
  shell_.modes.add_action(actions::kLiveMenuEnter, [this](int, const ResultItem&) { _handle_live_menu_enter(); });
  shell_.modes.add_action(actions::kLiveRoom, [this](int idx, const ResultItem&) { _open_live_room(idx); });
  shell_.search_kinds["live"] = [this](const std::string& keyword) { _search_live_rooms(keyword); };
}

// Runs fetch in the background, then calls then with the reply or fail with the message, but only
// if shell_.list_generation is still the one read here. Callers therefore invalidate older loads
// before this call, not after it. A stale reply runs neither callback, so no cleanup may depend on
// one of them being called. All three callables are invoked through const captures, so they must
// be callable as const.
template <class Fetch, class Then, class Fail>
void LiveFeature::fetch_for_list(Fetch fetch, Then then, Fail fail) {
  const std::uint64_t generation = shell_.list_generation;
  // The client is captured by value, so the background work reads nothing from the shell.
  auto client = shell_.client;
  Shell* s = &shell_;
  ui::run_in_background(
      shell_.frame,
      [client, fetch = std::move(fetch)]() -> Json {
        // Without a client the request takes the same path as a failed one: the caller's fail
        // shows this text.
        if (!client) throw service::BiliApiError("账号未登录");
        return fetch(*client);
      },
      [s, generation, then = std::move(then)](Json reply) {
        if (s->list_generation == generation) then(reply);
      },
      [s, generation, fail = std::move(fail)](const ui::WorkError& e) {
        if (s->list_generation == generation) fail(e.message);
      },
      shell_.gate);
}

// Going from one room list to another adds no history entry, so after two searches in a row
// Backspace leads to the view before the first, not to the first search.
void LiveFeature::push_unless_live() {
  if (shell_.mode != modes::kLive) shell_._save_current_to_history();
}

// ---- the menu and the areas --------------------------------------------------

void LiveFeature::on_live_menu() { _show_live_menu(); }

// The main menu's rows are built locally, so the list is complete on return and no request is
// made.
void LiveFeature::_show_live_menu() {
  shell_._save_current_to_history();
  shell_.invalidate_list_loads();
  shell_.mode = modes::kLiveMenu;
  // Replaces mode_data as a whole, which drops the keyword, area and page keys of an earlier room
  // list.
  shell_.mode_data = {{"level", "main"}};
  shell_.results = live::live_menu_rows();
  if (shell_.list) {
    shell_.list->set_columns(menu_columns());
    for (const auto& row : shell_.results) shell_.list->append_row({u8(text_at(row, "name"))});
  }
  shell_.set_status(u8(live::live_menu_status()));
  lists::restore_selection(shell_, 0, -1);
}

void LiveFeature::_show_live_area_list() {
  shell_._save_current_to_history();
  shell_.invalidate_list_loads();
  shell_.mode = modes::kLiveMenu;
  shell_.mode_data = {{"level", "area_list"}};
  // Emptied before the request, so Enter pressed while the areas load fails the range check in
  // _handle_live_menu_enter and does nothing.
  shell_.results.clear();
  if (shell_.list) shell_.list->set_columns(area_columns());
  shell_.set_status(u8("正在加载直播分区..."));
  fetch_for_list([](service::BiliClient& c) { return c.get_live_area_list(); },
                 [this](const Json& data) { _populate_live_area_list(live::area_rows(data)); },
                 [this](const std::string& error) { shell_.set_status(u8("加载分区失败: " + error)); });
}

// Rows go into the list in the order of results, because _handle_live_menu_enter uses the selected
// index to look up results directly.
void LiveFeature::_populate_live_area_list(std::vector<ResultItem> items) {
  shell_.results = std::move(items);
  if (shell_.list) {
    shell_.list->clear();
    for (const auto& row : shell_.results) shell_.list->append_row({u8(text_at(row, "name"))});
  }
  shell_.set_status(u8(live::area_list_status(shell_.results.size())));
  lists::restore_selection(shell_, 0, -1);
}

// Serves both menu levels: on the main level the row's action picks the next list, on the area
// level the row's two ids open that area's rooms.
void LiveFeature::_handle_live_menu_enter() {
  if (!shell_.list) return;
  int idx = shell_.list->selected_index();
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // A copy, because the functions called below clear or replace results while the row's values are
  // still needed.
  const ResultItem row = shell_.results[idx];
  if (text_at(shell_.mode_data, "level", "main") == "main") {
    std::string action = text_at(row, "action");
    if (action == "recommend")
      _show_live_list(0, 0, live::kRecommendTitle);
    else if (action == "followed")
      on_live_followed();
    else if (action == "areas")
      _show_live_area_list();
    return;
  }
  _show_live_list(int_at(row, "parent_area_id", 0), int_at(row, "area_id", 0), trimmed(text_at(row, "name")));
}

// ---- room lists ----------------------------------------------------------------

void LiveFeature::_show_live_list(std::int64_t parent_area_id, std::int64_t area_id, const std::string& area_name) {
  // Has to come before results is cleared, so that the view saved is the one the user is leaving.
  push_unless_live();
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  shell_.set_status(u8("正在获取" + area_name + "的直播间..."));
  if (!shell_.mode_data.is_object()) shell_.mode_data = Json::object();
  // Keeps what _load_live_area_more needs to ask for the next page: both ids, the name and the
  // last page loaded. The recommended list is stored the same way, with 0 for both ids.
  shell_.mode_data["live_parent_area_id"] = parent_area_id;
  shell_.mode_data["live_area_id"] = area_id;
  shell_.mode_data["live_area_name"] = area_name;
  shell_.mode_data["live_page"] = 1;
  fetch_for_list(
      [parent_area_id, area_id](service::BiliClient& c) {
        return c.get_live_room_list_by_area(parent_area_id, area_id, 1, kPageSize);
      },
      [this, area_name](const Json& data) { _show_live_list_data(member(data, "list"), area_name); },
      [this](const std::string& error) {
        shell_.set_busy(false);
        shell_.show_error(u8("获取直播列表失败: " + error), u8("错误"));
      });
}

void LiveFeature::on_live_followed() {
  push_unless_live();
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  shell_.set_status(u8("正在获取关注的直播..."));
  fetch_for_list([](service::BiliClient& c) { return c.get_live_followed_list(1, kPageSize); },
                 [this](const Json& data) { _show_live_list_data(member(data, "list"), live::kFollowedTitle, true); },
                 [this](const std::string& error) {
                   shell_.set_busy(false);
                   shell_.show_error(u8("获取关注直播失败: " + error), u8("错误"));
                 });
}

// Replaces the shown rooms and switches to the room mode; used by fresh lists, searches and
// restored views. rows must not be shell_.results itself, which is cleared before rows is read.
// Existing mode_data is kept, so a caller may set it before the call or add keys after it.
void LiveFeature::show_room_rows(const std::vector<ResultItem>& rows) {
  shell_.results.clear();
  if (shell_.list) shell_.list->set_columns(room_columns());
  std::vector<lists::ListRow> shown;
  shown.reserve(rows.size());
  for (const auto& r : rows) shown.push_back({r, live::room_cells(r)});
  lists::append_rows(shell_, shown);
  // The mode changes here, once there are rows to show, and not when the request is sent.
  shell_.mode = modes::kLive;
  // Callers assign keys straight after this call, so mode_data must be an object by then.
  if (!shell_.mode_data.is_object()) shell_.mode_data = Json::object();
}

void LiveFeature::_show_live_list_data(const Json& rooms, const std::string& title, bool is_followed) {
  auto rows = live::room_rows(rooms, live::RoomSource::Lists);
  show_room_rows(rows);
  // Written for area lists too: the false overwrites a true left by the followed list, which would
  // otherwise stop _load_live_more.
  shell_.mode_data["is_followed"] = is_followed;
  shell_.set_status(u8(live::room_list_status(title, rows.size())));
  shell_._select_first_and_focus();
}

void LiveFeature::_search_live_rooms(const std::string& keyword) {
  push_unless_live();
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  shell_.set_status(u8("正在搜索直播间: " + keyword + "..."));
  fetch_for_list([keyword](service::BiliClient& c) { return c.search_live_rooms(keyword, 1, kPageSize); },
                 [this, keyword](const Json& data) { _show_live_search_results(member(data, "result"), keyword); },
                 [this](const std::string& error) {
                   shell_.set_busy(false);
                   shell_.show_error(u8("搜索直播间失败: " + error), u8("错误"));
                 });
}

void LiveFeature::_show_live_search_results(const Json& rooms, const std::string& keyword) {
  auto rows = live::room_rows(rooms, live::RoomSource::Search);
  show_room_rows(rows);
  shell_.mode_data["live_search_keyword"] = keyword;
  // Page 1 has just been shown, so the next load asks for page 2.
  shell_.mode_data["live_search_page"] = 1;
  shell_.set_status(u8(live::search_status(keyword, rows.size())));
  shell_._select_first_and_focus();
}

// Chooses how to load the next page from mode_data. A load already running or a followed list ends
// it at once, the latter showing only its first page; a search keyword comes before an area.
void LiveFeature::_load_live_more() {
  if (shell_.loading) return;
  const Json& followed = member(shell_.mode_data, "is_followed");
  if (followed.is_boolean() && followed.get<bool>()) return;
  if (!text_at(shell_.mode_data, "live_search_keyword").empty()) {
    _load_live_search_more();
    return;
  }
  _load_live_area_more();
}

void LiveFeature::_load_live_search_more() {
  std::string keyword = text_at(shell_.mode_data, "live_search_keyword");
  if (keyword.empty()) return;
  // The page is the last one loaded plus one, and a missing value counts as 1, giving 2. The new
  // number is stored only after rows were appended, so after a failed or empty page the next
  // attempt asks for the same page again.
  int page = static_cast<int>(int_at(shell_.mode_data, "live_search_page", 1)) + 1;
  shell_.loading = true;
  shell_.set_status(u8("正在搜索更多: " + keyword + " (第" + std::to_string(page) + "页)..."));
  fetch_for_list(
      [keyword, page](service::BiliClient& c) { return c.search_live_rooms(keyword, page, kPageSize); },
      [this, keyword, page](const Json& data) {
        shell_.loading = false;
        const Json& rooms = member(data, "result");
        // The end is judged by the rows that room_rows yields, not by the raw reply, so a page
        // without usable rooms also counts as the end.
        if (live::room_rows(rooms, live::RoomSource::Search).empty()) {
          shell_.set_status(u8("搜索: " + keyword + " - 已加载全部 " + std::to_string(shell_.results.size()) +
                               " 个直播间"));
          return;
        }
        _append_live_search_results(rooms, page, keyword);
      },
      [this](const std::string& error) {
        shell_.loading = false;
        shell_.set_status(u8("加载更多失败: " + error));
      });
}

void LiveFeature::_append_live_search_results(const Json& rooms, int page, const std::string& keyword) {
  auto rows = live::room_rows(rooms, live::RoomSource::Search);
  std::vector<lists::ListRow> shown;
  for (auto& r : rows) shown.push_back({r, live::room_cells(r)});
  lists::append_rows(shell_, shown);
  shell_.mode_data["live_search_page"] = page;
  shell_.set_status(u8("搜索: " + keyword + " - 共 " + std::to_string(shell_.results.size()) + " 个直播间 (第" +
                       std::to_string(page) + "页)"));
}

// An area's list and the recommended list page on the way the search does:
// the next page is appended, and an empty page says all are loaded.
void LiveFeature::_load_live_area_more() {
  const Json& md = shell_.mode_data;
  // Only _show_live_list sets this name, so without it there is no area to page through.
  if (member(md, "live_area_name").is_null()) return;
  std::int64_t parent_area_id = int_at(md, "live_parent_area_id", 0);
  std::int64_t area_id = int_at(md, "live_area_id", 0);
  std::string name = text_at(md, "live_area_name");
  int page = static_cast<int>(int_at(md, "live_page", 1)) + 1;
  shell_.loading = true;
  shell_.set_status(u8("正在加载更多: " + name + " (第" + std::to_string(page) + "页)..."));
  fetch_for_list(
      [parent_area_id, area_id, page](service::BiliClient& c) {
        return c.get_live_room_list_by_area(parent_area_id, area_id, page, kPageSize);
      },
      [this, name, page](const Json& data) {
        shell_.loading = false;
        auto rows = live::room_rows(member(data, "list"), live::RoomSource::Lists);
        if (rows.empty()) {
          shell_.set_status(u8(name + " - 已加载全部 " + std::to_string(shell_.results.size()) + " 个直播间"));
          return;
        }
        std::vector<lists::ListRow> shown;
        for (auto& r : rows) shown.push_back({r, live::room_cells(r)});
        lists::append_rows(shell_, shown);
        // Advanced only now that the page is in the list; an empty reply or an error leaves the
        // old number, and the same page is asked for again.
        shell_.mode_data["live_page"] = page;
        shell_.set_status(u8(name + " - 共 " + std::to_string(shell_.results.size()) + " 个直播间 (第" +
                             std::to_string(page) + "页)"));
      },
      [this](const std::string& error) {
        shell_.loading = false;
        shell_.set_status(u8("加载更多失败: " + error));
      });
}

// ---- Backspace -------------------------------------------------------------------

void LiveFeature::_restore_live_menu_state(const NavState& state) {
  shell_.results = state.results;
  shell_.mode = modes::kLiveMenu;
  // Must be set before the level is read on the next line, since the level decides both the
  // columns and the status text.
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  bool main_level = text_at(shell_.mode_data, "level", "main") == "main";
  if (shell_.list) {
    shell_.list->set_columns(main_level ? menu_columns() : area_columns());
    for (const auto& row : shell_.results) shell_.list->append_row({u8(text_at(row, "name"))});
  }
  shell_.set_status(u8(main_level ? live::live_menu_status() : live::area_list_status(shell_.results.size())));
  lists::restore_selection(shell_, state.selected_index, -1);
}

void LiveFeature::_restore_live_state(const NavState& state) {
  // Set before show_room_rows, which keeps an object it finds, so the restored list has its
  // keyword, area and page again and can go on paging.
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  show_room_rows(state.results);
  shell_.set_status(u8(live::restored_room_list_status(shell_.mode_data, shell_.results.size())));
  lists::restore_selection(shell_, state.selected_index, -1);
}

// ---- opening a room ------------------------------------------------------------

void LiveFeature::_open_live_room(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[idx];
  // Rows of another type are ignored without a message; a room row with a missing or non-positive
  // id gets the error below.
  if (text_at(row, "item_type") != "live_room") return;
  std::int64_t room_id = int_at(row, "room_id", 0);
  if (room_id <= 0) {
    shell_.show_error(u8("无法获取直播间ID"), u8("错误"));
    return;
  }
  _play_live_stream(room_id, text_at(row, "title"), text_at(row, "uname"));
}

namespace {

// What the background work found out about a room. Outcomes that need their own message travel as
// a kind, while request errors are thrown and reach the error callback. NotLive leaves url empty
// and room_id at 0, so those two are meant for Play.
struct RoomOutcome {
  enum class Kind { Play, NotLive, NoEntries, EmptyUrl } kind = Kind::Play;
  std::string url;
  std::int64_t room_id = 0;
};

}  // namespace

// Closes the current player, looks the room up in the background, then launches the stream or
// reports why it cannot.
void LiveFeature::_play_live_stream(std::int64_t room_id, const std::string& title, const std::string& uname) {
  if (auto* playback = shell_.ports.find<PlaybackPort>()) playback->_close_current_player();
  shell_.set_status(u8("正在获取直播地址..."));
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, room_id]() {
        if (!client) throw service::BiliApiError("账号未登录");
        RoomOutcome out;
        Json info = client->get_live_room_info(room_id);
        // A room that is off air returns here, before any stream address is requested.
        if (!live::room_is_live(info)) {
          out.kind = RoomOutcome::Kind::NotLive;
          return out;
        }
        // The id may differ from the one in the list row, and both the stream request and the
        // player use this resolved one.
        out.room_id = live::resolved_room_id(info, room_id);
        auto stream = live::choose_live_stream(client->get_live_room_play_url(out.room_id, 10000, "web"));
        if (stream.failure == live::StreamChoice::Failure::NoEntries)
          out.kind = RoomOutcome::Kind::NoEntries;
        else if (stream.failure == live::StreamChoice::Failure::EmptyUrl)
          out.kind = RoomOutcome::Kind::EmptyUrl;
        out.url = std::move(stream.url);
        return out;
      },
      [this, room_id, title, uname](const RoomOutcome& out) {
        switch (out.kind) {
          case RoomOutcome::Kind::NotLive:
            shell_.show_info(u8("该直播间当前未开播"), u8("提示"));
            shell_.set_status(u8("直播间未开播"));
            return;
          case RoomOutcome::Kind::NoEntries:
            shell_.show_error(u8("无法获取直播流地址"), u8("错误"));
            shell_.set_status(u8("获取直播流失败"));
            return;
          case RoomOutcome::Kind::EmptyUrl:
            shell_.show_error(u8("直播流地址为空"), u8("错误"));
            return;
          case RoomOutcome::Kind::Play:
            _launch_live_player(out.url, live::live_stream_headers(room_id), live::live_display_title(uname, title),
                                out.room_id);
        }
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取直播信息失败: " + e.message), u8("错误"));
        shell_.set_status(u8("获取直播信息失败"));
      },
      shell_.gate);
}

void LiveFeature::_launch_live_player(const std::string& video_url, const Headers& headers, const std::string& title,
                                      std::int64_t room_id) {
  // Kept in a variable because the same text is compared with the status bar after the start, to
  // tell whether another status has replaced it.
  const wxString starting = u8("正在启动播放器...");
  shell_.set_status(starting);
  // A box of the start runs a loop of its own, in which the main window may
  // close: then nothing of it is touched afterwards.
  const ui::LivenessToken alive(shell_.frame, shell_.gate);
  if (auto* playback = shell_.ports.find<PlaybackPort>())
    playback->_play_live_with_player(video_url, title, headers, room_id);
  if (!alive.alive()) return;
  // The player has started, and the main window is idle while the room
  // plays; a status shown meanwhile (another room's) stays.
  if (shell_.status && shell_.status->GetStatusText() == starting) shell_.set_busy(false);
}

}  // namespace vorlent::app
