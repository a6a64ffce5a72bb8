/*
 * Turns the service's JSON replies into flat rows, cells and status texts, and makes the decisions
 * for opening a room. Nothing here keeps state: each function works from its arguments alone. Rows
 * built by room_row carry fixed keys, and room_cells reads four of them back, so a key renamed in
 * one must be renamed in the other. Both room sources go through the same builder, which differs
 * only in the fields it reads and in how it cleans the title.
 */
#include "live/live_lists.h"

#include "service/network_config.h"

namespace vorlent::live {

using service::as_int;
using service::int_at;
using service::member;
using service::text_at;

namespace {

// The fallback replaces only a null member. Other values go to text_at and its result is not
// checked again, so a title that comes out empty stays empty.
std::string text_or(const Json& obj, const char* key, const char* fallback) {
  const Json& v = member(obj, key);
  if (v.is_null()) return fallback;
  return text_at(obj, key);
}

// With position 0, rfind can match only at the very start, so a long string is not searched
// through.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<Json> live_menu_rows() {
  return {{{"type", "menu"}, {"name", kRecommendTitle}, {"action", "recommend"}},
          {{"type", "menu"}, {"name", kFollowedTitle}, {"action", "followed"}},
          {{"type", "menu"}, {"name", kAreaListTitle}, {"action", "areas"}}};
}

std::vector<Json> area_rows(const Json& area_data) {
  std::vector<Json> rows;
  const Json& parents = member(area_data, "data");
  if (!parents.is_array()) return rows;
  for (const Json& parent : parents) {
    if (!parent.is_object()) continue;
    // Taken once from the parent and copied into its sub-area rows, which therefore do not depend
    // on a parent id in their own records.
    std::int64_t parent_id = int_at(parent, "id", 0);
    rows.push_back({{"type", "parent_area"},
                    {"name", text_or(parent, "name", "未知分区")},
                    {"parent_area_id", parent_id},
                    {"area_id", 0},
                    {"has_children", true}});
    const Json& subs = member(parent, "list");
    // The parent's row is already in the list, so a parent without an array of sub-areas still
    // shows up.
    if (!subs.is_array()) continue;
    for (const Json& sub : subs) {
      if (!sub.is_object()) continue;
      rows.push_back({{"type", "sub_area"},
                      {"name", "  " + text_or(sub, "name", "未知子分区")},
                      {"parent_area_id", parent_id},
                      {"area_id", int_at(sub, "id", 0)},
                      {"has_children", false}});
    }
  }
  return rows;
}

Json room_row(const Json& record, RoomSource source) {
  const bool search = source == RoomSource::Search;
  std::int64_t room_id = int_at(record, "roomid", 0);
  // Zero counts as missing. Only list records get this second key; a search record without
  // "roomid" keeps 0.
  if (room_id == 0 && !search) room_id = int_at(record, "room_id", 0);
  std::string title = text_or(record, "title", "未知直播间");
  if (search && !member(record, "title").is_null()) title = strip_keyword_tags(title);
  std::int64_t online = int_at(record, "online", 0);
  // A list record with "online" 0 and a "watched_show" whose "num" is 1200 yields 1200.
  if (online == 0 && !search) online = int_at(member(record, "watched_show"), "num", 0);
  return {{"title", title},
          {"room_id", room_id},
          {"uname", text_or(record, "uname", "未知主播")},
          {"online", online},
          {"area_name", text_at(record, search ? "cate_name" : "area_name")},
          {"uid", int_at(record, "uid", 0)},
          {"item_type", "live_room"}};
}

std::vector<Json> room_rows(const Json& records, RoomSource source) {
  std::vector<Json> rows;
  if (!records.is_array()) return rows;
  for (const Json& r : records)
    if (r.is_object()) rows.push_back(room_row(r, source));
  return rows;
}

std::vector<std::string> room_cells(const Json& row) {
  return {text_or(row, "title", "未知直播间"), text_or(row, "uname", "未知主播"),
          grouped_number(int_at(row, "online", 0)), text_at(row, "area_name")};
}

std::string grouped_number(std::int64_t n) {
  // The magnitude as unsigned, so the smallest value cannot overflow.
  std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(m);
  std::string out;
  // Digits before the first comma: 12345 has five, so lead is 2 and the comma falls before index
  // 2. For 123456 lead is 0, and the i != 0 test prevents a leading comma.
  int lead = static_cast<int>(digits.size() % 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The cast to int matters while i is below lead: with lead 2 and i 1 the difference is -1,
    // whose remainder is not 0. In 64-bit unsigned arithmetic it would wrap to a multiple of 3 and
    // put a comma after the first digit.
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string strip_keyword_tags(std::string title) {
  for (const std::string tag : {"<em class=\"keyword\">", "</em>"}) {
    // Each search resumes where the erased tag began, so a tag directly behind it is found without
    // rescanning the earlier text.
    for (std::size_t at = title.find(tag); at != std::string::npos; at = title.find(tag, at))
      title.erase(at, tag.size());
  }
  return title;
}

std::string live_menu_status() { return std::string(kLiveMenuTitle) + " - 按回车选择，按Backspace返回"; }

std::string area_list_status(std::size_t rows) {
  return std::string(kAreaListTitle) + " - 共" + std::to_string(rows) + "项，按回车选择，按Backspace返回";
}

std::string room_list_status(const std::string& title, std::size_t rooms) {
  return title + " - 共 " + std::to_string(rooms) + " 个直播间";
}

std::string search_status(const std::string& keyword, std::size_t rooms) {
  return "搜索直播间 \"" + keyword + "\" - 共 " + std::to_string(rooms) + " 个结果";
}

std::string restored_room_list_status(const Json& mode_data, std::size_t rows) {
  std::string name =
      member(mode_data, "live_area_name").is_string() ? text_at(mode_data, "live_area_name") : kRoomListTitle;
  return name + " - " + std::to_string(rows) + "个直播间";
}

std::string live_display_title(const std::string& uname, const std::string& title) {
  return uname.empty() ? title : uname + ": " + title;
}

std::vector<std::pair<std::string, std::string>> live_stream_headers(std::int64_t row_room_id) {
  return {{"Referer", service::host_url(service::Host::LiveSite) + "/" + std::to_string(row_room_id)},
          {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"}};
}

std::int64_t resolved_room_id(const Json& room_info, std::int64_t row_room_id) {
  std::int64_t id = int_at(room_info, "room_id", 0);
  // Zero and negative ids both count as none.
  return id > 0 ? id : row_room_id;
}

bool room_is_live(const Json& room_info) {
  const Json& s = member(room_info, "live_status");
  // The type test comes first, so a "live_status" sent as the string "1" does not count as live;
  // among numbers, only 1 does.
  return s.is_number() && as_int(s, 0) == 1;
}

// Only the first "durl" entry is considered; later ones are not tried when it is unusable. The url
// is filled in only on success, so it is empty whenever failure is set.
StreamChoice choose_live_stream(const Json& play_data) {
  StreamChoice c;
  const Json& durl = member(play_data, "durl");
  if (!durl.is_array() || durl.empty()) {
    c.failure = StreamChoice::Failure::NoEntries;
    return c;
  }
  std::string url = text_at(durl[0], "url");
  if (url.empty()) {
    c.failure = StreamChoice::Failure::EmptyUrl;
    return c;
  }
  // Only web streams reach the player: any other scheme could open a local
  // file or run a player's own protocol handler.
  if (!starts_with(url, "https://") && !starts_with(url, "http://")) {
    c.failure = StreamChoice::Failure::NoEntries;
    return c;
  }
  c.url = std::move(url);
  return c;
}

}  // namespace vorlent::live
