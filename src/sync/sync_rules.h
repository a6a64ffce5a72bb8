#pragma once
// The room's decisions and texts as plain functions: the key rule, the boxes,
// the member list, the chat rows, which video a "change_video" names and
// where its fresh stream is in a play-URL reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlent::sync {

using Json = nlohmann::json;

// The key with its blanks trimmed when it is 3 to 20 ASCII letters or digits.
std::optional<std::string> valid_room_key(std::string_view typed);
// Blanks (spaces, tabs, line ends) off both ends.
std::string trim_blanks(std::string_view text);

inline constexpr const char* kJoinTitle = "加入房间";
inline constexpr const char* kJoinPrompt = "请输入跟朋友约好的房间密钥（数字/字母/混合）:";
inline constexpr const char* kEmptyKey = "房间密钥不能为空，请重新输入";
inline constexpr const char* kEmptyKeyTitle = "输入错误";
inline constexpr const char* kBadKey =
    "房间密钥格式错误！\n\n密钥要求：\n• 长度为3-20个字符\n• 只能包含字母、数字\n"
    "• 不能包含特殊字符或空格\n\n请重新输入正确的密钥。";
inline constexpr const char* kBadKeyTitle = "密钥验证失败";
inline constexpr const char* kJoinLabel = "加入房间\tCtrl+Y";
inline constexpr const char* kLeaveLabel = "退出房间\tCtrl+Y";
inline constexpr const char* kNotJoined = "您还未加入任何房间";
inline constexpr const char* kAnonymous = "匿名用户";
inline constexpr const char* kUnknownUser = "未知用户";
inline constexpr const char* kTimeoutText = "连接超时，请检查网络连接";
inline constexpr const char* kTimeoutTitle = "连接超时";

// "无法加入房间 "key"\n\n可能的原因：..."
std::string join_failed_text(const std::string& key);
// "成功加入房间，当前3人在线"
std::string joined_text(std::int64_t user_count);
// The box of a "members_list" frame.
std::string members_text(const Json& members);
// Title and text of the notices of members who come and go.
std::pair<std::string, std::string> user_joined_notice(const Json& frame);
std::pair<std::string, std::string> user_left_notice(const Json& frame);

// The chat window's first row of a message: "name  HH:MM:SS" in local time.
std::string chat_header(const Json& frame);
std::string chat_text(const Json& frame);
// The window's own-message test: the same name, or a "bili_id" text equal
// to the user's id (a number there never matches).
bool is_own_message_in_window(const Json& frame, const std::string& uname, const std::string& mid);
// With the window closed: the ids compared when both are there, else names.
bool is_own_message(const Json& frame, const std::string& uname, const std::string& mid);
// "name说：text"
std::string spoken_chat(const Json& frame);

// HTML character references (&amp; &#38; &#x26; ...) decoded.
std::string decode_html_references(std::string_view text);

// The video a "change_video" names: a well-formed BV id, or "av" and a
// decimal aid; nothing for anything else.
struct RoomVideoId {
  std::string bvid;
  std::int64_t aid = 0;
};
std::optional<RoomVideoId> parse_room_video_id(const std::string& id);
bool is_well_formed_bvid(std::string_view id);

// The stream of a play-URL reply: "url", "video_url", the first "durl"
// entry's "url", then the first DASH video's "baseUrl" / "base_url".
std::string fresh_stream_url(const Json& play_info);
bool is_http_url(std::string_view url);

// The headers a video started from the room is fetched with.
std::vector<std::pair<std::string, std::string>> desktop_browser_headers();

}  // namespace vorlent::sync
