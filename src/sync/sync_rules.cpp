/*
 * Turns typed keys and received room frames into decisions and display texts, without keeping any
 * state. Frame values are mostly read through the readers of sync_frames, so a missing name or
 * count yields a default instead of an error. Ids and addresses from outside are checked by shape,
 * and an empty string or nullopt tells the caller to go no further. A change of video uses
 * parse_room_video_id first, then fresh_stream_url on the play reply, then is_http_url.
 */
#include "sync/sync_rules.h"

#include "common/html_text.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "service/network_config.h"
#include "sync/sync_frames.h"

namespace vorlent::sync {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Spelled out for ASCII, so neither the locale nor a negative char from UTF-8 text matters, as it
// would with std::isalnum.
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string trim_blanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Length is counted in bytes after trimming: " ab1 " gives "ab1", while "ab" is too short. Bytes
// of non-ASCII letters fail the alnum test.
std::optional<std::string> valid_room_key(std::string_view typed) {
  std::string key = trim_blanks(typed);
  if (key.size() < 3 || key.size() > 20) return std::nullopt;
  for (char c : key)
    if (!ascii_alnum(c)) return std::nullopt;
  return key;
}

std::string join_failed_text(const std::string& key) {
  return "无法加入房间 \"" + key +
         "\"\n\n可能的原因：\n• 房间不存在\n• 密钥错误\n• 网络连接问题\n\n是否重新输入密钥？";
}

std::string joined_text(std::int64_t user_count) {
  return "成功加入房间，当前" + std::to_string(user_count) + "人在线";
}

std::string members_text(const Json& members) {
  if (!members.is_array() || members.empty()) return "房间内暂无其他成员";
  std::string text = "房间成员列表（共" + std::to_string(members.size()) + "人）:\n\n";
  int n = 0;
  for (const auto& m : members) {
    ++n;
    // A first entry with the name Ann and the id text 42 gives "1. Ann (UID: 42)"; without an id
    // the bracket is left out.
    text += std::to_string(n) + ". " + frame_text(m, "username", kUnknownUser);
    std::string id = frame_text(m, "biliId", "");
    if (!id.empty()) text += " (UID: " + id + ")";
    text += "\n";
  }
  return text;
}

std::pair<std::string, std::string> user_joined_notice(const Json& frame) {
  return {frame_text(frame, "username", kUnknownUser) + " 加入了房间",
          "当前 " + std::to_string(frame_count(frame)) + " 人在线"};
}

std::pair<std::string, std::string> user_left_notice(const Json& frame) {
  return {frame_text(frame, "username", kUnknownUser) + " 退出了房间",
          "当前 " + std::to_string(frame_count(frame)) + " 人在线"};
}

std::string chat_header(const Json& frame) {
  double ts = 0;
  if (frame.is_object()) {
    auto it = frame.find("timestamp");
    if (it != frame.end() && it->is_number()) ts = it->get<double>();
  }
  // Outside what the clock can show: the epoch.
  if (!std::isfinite(ts) || std::fabs(ts) > 1e11) ts = 0;
  // ts is finite and within 1e11 by now, so the cast fits a 64-bit time_t; the fraction is
  // dropped.
  std::time_t t = static_cast<std::time_t>(ts);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return frame_text(frame, "username", kUnknownUser) + "  " + buf;
}

std::string chat_text(const Json& frame) { return frame_text(frame, "message", ""); }

bool is_own_message_in_window(const Json& frame, const std::string& uname, const std::string& mid) {
  if (frame_text(frame, "username", kUnknownUser) == uname) return true;
  const Json* id = nullptr;
  if (frame.is_object()) {
    auto it = frame.find("bili_id");
    if (it != frame.end()) id = &*it;
  }
  // The empty test keeps a user without an id, whose mid is empty, from matching a message with an
  // empty bili_id.
  return id && id->is_string() && !id->get<std::string>().empty() && id->get<std::string>() == mid;
}

bool is_own_message(const Json& frame, const std::string& uname, const std::string& mid) {
  std::string id = frame_text(frame, "bili_id", "");
  // Two known ids decide alone, so a namesake with another id is not taken for the user; names
  // count only when an id is missing.
  if (!mid.empty() && !id.empty()) return mid == id;
  return uname == frame_text(frame, "username", kUnknownUser);
}

std::string spoken_chat(const Json& frame) {
  return frame_text(frame, "username", kUnknownUser) + "说：" + chat_text(frame);
}

std::string decode_html_references(std::string_view text) { return decode_html_entities(text); }

bool is_well_formed_bvid(std::string_view id) {
  if (id.size() != 12 || id.substr(0, 2) != "BV") return false;
  for (char c : id.substr(2))
    if (!ascii_alnum(c)) return false;
  return true;
}

std::optional<RoomVideoId> parse_room_video_id(const std::string& id) {
  if (id.rfind("BV", 0) == 0) {
    if (!is_well_formed_bvid(id)) return std::nullopt;
    return RoomVideoId{id, 0};
  }
  if (id.rfind("av", 0) == 0) {
    std::string digits = id.substr(2);
    // Eighteen digits stay below the int64 limit of about 9.22e18, so stoll cannot throw for
    // range; "av170001" gives 170001 and "av0" is refused below.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    std::int64_t aid = std::stoll(digits);
    if (aid <= 0) return std::nullopt;
    return RoomVideoId{"", aid};
  }
  return std::nullopt;
}

namespace {
std::string string_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}
// The pointer refers into j and holds only while j lives unchanged; null covers a missing key, a
// non-array and an empty array.
const Json* first_of(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->empty()) return nullptr;
  return &(*it)[0];
}
}  // namespace

// A field that is missing, empty or not a string counts as absent and the next place is tried; an
// empty result means no stream was found.
std::string fresh_stream_url(const Json& play_info) {
  if (auto u = string_at(play_info, "url"); !u.empty()) return u;
  if (auto u = string_at(play_info, "video_url"); !u.empty()) return u;
  if (const Json* d = first_of(play_info, "durl"))
    if (auto u = string_at(*d, "url"); !u.empty()) return u;
  if (play_info.is_object()) {
    auto dash = play_info.find("dash");
    if (dash != play_info.end())
      if (const Json* v = first_of(*dash, "video")) {
        if (auto u = string_at(*v, "baseUrl"); !u.empty()) return u;
        if (auto u = string_at(*v, "base_url"); !u.empty()) return u;
      }
  }
  return "";
}

bool is_http_url(std::string_view url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::vector<std::pair<std::string, std::string>> desktop_browser_headers() {
  // Referer and Origin are both built from this one value, so they cannot name different sites.
  const std::string site = service::host_url(service::Host::MainSite);
  return {
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36"},
      {"Referer", site + "/"},
      {"Accept", "*/*"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Connection", "keep-alive"},
      {"Origin", site},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "cross-site"},
      {"sec-ch-ua", "\"Not_A Brand\";v=\"8\", \"Chromium\";v=\"120\", \"Google Chrome\";v=\"120\""},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", "\"Windows\""},
  };
}

}  // namespace vorlent::sync
