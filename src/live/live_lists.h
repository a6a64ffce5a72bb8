#pragma once
// Rows, cells and texts of the live menu, the area list and the room lists,
// and the decisions of opening a room. Plain functions: the window side only
// shows what these return.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/json.h"

namespace vorlent::live {

using service::Json;

// The lists' short titles; the menu's rows are named by the lists they open.
inline constexpr const char* kLiveMenuTitle = "直播菜单";
inline constexpr const char* kRecommendTitle = "推荐直播";
inline constexpr const char* kFollowedTitle = "关注的直播";
inline constexpr const char* kAreaListTitle = "直播分区";
// A room list without an area's name.
inline constexpr const char* kRoomListTitle = "直播";

// The three rows of the live menu, in order.
std::vector<Json> live_menu_rows();

// Parent areas and their sub-areas from get_live_area_list's reply data:
// each parent row followed by its sub-area rows, in the service's order.
std::vector<Json> area_rows(const Json& area_data);

enum class RoomSource { Lists, Search };

// One room row from a service record.
Json room_row(const Json& record, RoomSource source);
// Every object of `records` (an array; anything else gives none) as rows.
std::vector<Json> room_rows(const Json& records, RoomSource source);
// The cells of a room row: title, streamer, popularity, area.
std::vector<std::string> room_cells(const Json& row);

// 12345 -> "12,345"; negative numbers keep their sign.
std::string grouped_number(std::int64_t n);
// Deletes every `<em class="keyword">` and `</em>`; other markup stays.
std::string strip_keyword_tags(std::string title);

// Status texts.
std::string live_menu_status();
std::string area_list_status(std::size_t rows);
std::string room_list_status(const std::string& title, std::size_t rooms);
std::string search_status(const std::string& keyword, std::size_t rooms);
std::string restored_room_list_status(const Json& mode_data, std::size_t rows);

// ---- opening a room ---------------------------------------------------------

// The streamer's name, ": " and the title; the title alone without a name.
std::string live_display_title(const std::string& uname, const std::string& title);
// The stream headers of a room, with the Referer of the row's room id.
std::vector<std::pair<std::string, std::string>> live_stream_headers(std::int64_t row_room_id);
// The room's own id from its information; the row's id when it has none.
std::int64_t resolved_room_id(const Json& room_info, std::int64_t row_room_id);
bool room_is_live(const Json& room_info);

// What the play data gives: a stream URL, or the failure to show.
struct StreamChoice {
  std::string url;
  enum class Failure { None, NoEntries, EmptyUrl } failure = Failure::None;
};
StreamChoice choose_live_stream(const Json& play_data);

}  // namespace vorlent::live
