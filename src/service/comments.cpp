// Comment areas: pages, replies, posting, liking, deleting, and the emote
// panel. The comment calls send a browser's header set and recover once from
// the envelope code -412.
#include <algorithm>
#include <functional>
#include <span>

#include "common/log.h"
#include "service/api/comments_api.h"
#include "service/internal/client_core.h"
#include "service/direct_form.h"

namespace vorlent::service {

using detail::api;
using detail::kPostTimeout;
using detail::post_form_once;
using detail::reply_code;
using detail::session_user_agent;

namespace {

constexpr std::size_t kMaxCommentLength = 1000;

std::string comment_referer(std::int64_t oid, int comment_type) {
  if (comment_type == 1) return host_url(Host::MainSite) + "/video/av" + std::to_string(oid) + "/";
  return host_url(Host::MainSite) + "/";
}

Headers comment_read_headers(const HttpSession& sess, std::int64_t oid, int comment_type) {
  return {{"Referer", comment_referer(oid, comment_type)},
          {"User-Agent", session_user_agent(sess)},
          {"Accept", "application/json, text/plain, */*"},
          {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
          {"Accept-Encoding", "gzip, deflate, br"},
          {"Connection", "keep-alive"},
          {"Sec-Fetch-Dest", "empty"},
          {"Sec-Fetch-Mode", "cors"},
          {"Sec-Fetch-Site", "same-site"}};
}

Headers comment_post_headers(const HttpSession& sess, std::int64_t oid, int comment_type) {
  return {{"Referer", comment_referer(oid, comment_type)},
          {"User-Agent", session_user_agent(sess)},
          {"Content-Type", "application/x-www-form-urlencoded"},
          {"Accept", "application/json, text/plain, */*"},
          {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
          {"Accept-Encoding", "gzip, deflate, br"},
          {"Connection", "keep-alive"},
          {"Origin", host_url(Host::MainSite)}};
}

Headers comment_action_headers(const HttpSession& sess) {
  return {{"Referer", host_url(Host::MainSite) + "/"},
          {"User-Agent", session_user_agent(sess)},
          {"Content-Type", "application/x-www-form-urlencoded"}};
}

// code + " " + message, the tail of the comment failures.
std::string code_text(const Json& reply) {
  return std::to_string(reply_code(reply)) + " " + ApiFamily::_envelope_message(reply);
}

// A known refusal and its text; some texts are completed by the reply's
// message or by the comment-area type.
struct CodeText {
  enum Tail { None, Message, Type };
  std::int64_t code;
  const char* text;
  Tail tail = None;
};

using CodeTable = std::span<const CodeText>;

constexpr CodeText kCommentPageCodes[] = {{12002, "评论区已关闭"},
                                          {12009, "评论主体类型不合法: ", CodeText::Type},
                                          {-400, "请求参数错误: ", CodeText::Message},
                                          {-404, "评论对象不存在"}};
constexpr CodeText kReplyPageCodes[] = {{12002, "评论区已关闭"},
                                        {12006, "没有该评论"},
                                        {12009, "评论主体类型不合法: ", CodeText::Type},
                                        {-400, "请求参数错误: ", CodeText::Message}};
constexpr CodeText kSendCommentCodes[] = {
    {-101, "账号未登录"},    {-111, "CSRF验证失败"},
    {12002, "评论区已关闭"}, {12003, "禁止回复"},
    {12006, "没有该评论"},   {12009, "评论主体类型不合法: ", CodeText::Type},
    {12015, "需要验证码"},   {12016, "评论内容包含敏感信息"},
    {12025, "评论字数过多"}, {12051, "重复评论，请勿刷屏"}};

// The failure of a comment call: after the repeat its after-recovery text,
// else the table's text, else action + "失败: " + code + " " + message.
[[noreturn]] void throw_comment_failure(const Json& reply, bool repeated, const std::string& action,
                                        CodeTable table, int comment_type) {
  if (repeated) throw BiliApiError(action + "失败(重试后): " + code_text(reply));
  std::int64_t code = reply_code(reply);
  for (const auto& row : table) {
    if (row.code != code) continue;
    std::string text = row.text;
    if (row.tail == CodeText::Message) text += ApiFamily::_envelope_message(reply);
    if (row.tail == CodeText::Type) text += std::to_string(comment_type);
    throw BiliApiError(text);
  }
  throw BiliApiError(action + "失败: " + code_text(reply));
}

bool empty_data(const Json& data) {
  return data.is_null() || (data.is_object() && data.empty()) || (data.is_array() && data.empty());
}

// ---- code points ----

// Decodes one UTF-8 sequence at s[i]; a malformed byte counts as one code point.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

// White space as Unicode defines it (the ideographic space U+3000 included).
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trim_unicode_space(std::string_view s) {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (!is_unicode_space(next_code_point(s, i))) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  return begin < end ? std::string(s.substr(begin, end - begin)) : std::string();
}

}  // namespace

// One send, and on the envelope code -412 a fresh identity, the back-off of the
// first repeat and one more send. Returns the last reply and whether it was
// the repeat.
static std::pair<Json, bool> with_comment_recovery(ClientCore& client,
                                                   const std::function<Json()>& send) {
  Json reply = send();
  if (reply_code(reply) != -412) return {std::move(reply), false};
  log_warning("评论接口返回 -412，更换身份后重试一次");
  client._rotate_anti_412();
  _sleep_with_backoff(client.rt, client.backoff, 1);
  return {send(), true};
}

Json CommentsApi::get_video_comments(std::int64_t oid, int comment_type, int pn, int ps, int sort) {
  auto send = [&] {
    Params params{
        {"type", comment_type}, {"oid", oid}, {"pn", pn}, {"ps", std::min(ps, 20)}, {"sort", sort}};
    return core_._get_json_with_retry(api("/x/v2/reply"), params,
                                comment_read_headers(*core_.sess, oid, comment_type))
        .first;
  };
  auto [reply, repeated] = with_comment_recovery(core_, send);
  if (reply_code(reply) != 0)
    throw_comment_failure(reply, repeated, "获取评论", kCommentPageCodes, comment_type);
  const Json& data = member(reply, "data");
  if (empty_data(data))
    return Json{{"page", {{"num", pn}, {"size", ps}, {"count", 0}, {"acount", 0}}},
                {"replies", Json::array()},
                {"hots", Json::array()},
                {"upper", nullptr},
                {"config", Json::object()}};
  return data;
}

Json CommentsApi::get_comment_replies(std::int64_t oid, std::int64_t root_rpid, int pn, int ps,
                                     int type) {
  auto send = [&] {
    Params params{
        {"oid", oid}, {"type", type}, {"root", root_rpid}, {"pn", pn}, {"ps", std::min(ps, 20)}};
    try {
      params = core_._add_wbi_sign(params);
    } catch (const std::exception& e) {
      log_warning(std::string("评论回复签名失败，使用未签名参数: ") + e.what());
    }
    return core_._get_json_with_retry(api("/x/v2/reply/reply"), params,
                                comment_read_headers(*core_.sess, oid, type))
        .first;
  };
  auto [reply, repeated] = with_comment_recovery(core_, send);
  if (reply_code(reply) != 0)
    throw_comment_failure(reply, repeated, "获取评论回复", kReplyPageCodes, type);
  const Json& data = member(reply, "data");
  if (empty_data(data))
    return Json{{"page", {{"num", pn}, {"size", ps}, {"count", 0}}}, {"replies", Json::array()}};
  return data;
}

Json CommentsApi::send_comment(std::int64_t oid, int comment_type, const std::string& message,
                              std::int64_t root, std::int64_t parent) {
  std::string text = trim_unicode_space(message);
  if (text.empty()) throw BiliApiError("评论内容不能为空");
  // Counted before trimming, in code points.
  if (code_point_count(message) > kMaxCommentLength)
    throw BiliApiError("评论内容过长，最多1000字符");
  auto send = [&] {
    Params form{{"oid", oid},
                {"type", comment_type},
                {"message", text},
                {"csrf", core_._get_csrf()},
                {"plat", 1}};
    if (root != 0) form["root"] = root;
    if (parent != 0) form["parent"] = parent;
    return post_form_once(*core_.sess, api("/x/v2/reply/add"), form,
                          comment_post_headers(*core_.sess, oid, comment_type), kPostTimeout);
  };
  auto [reply, repeated] = with_comment_recovery(core_, send);
  if (reply_code(reply) != 0)
    throw_comment_failure(reply, repeated, "发表评论", kSendCommentCodes, comment_type);
  const Json& data = member(reply, "data");
  return data.is_null() ? Json::object() : data;
}

Json CommentsApi::like_comment(std::int64_t oid, int comment_type, std::int64_t rpid, bool like) {
  auto send = [&] {
    Params form{{"oid", oid},
                {"type", comment_type},
                {"rpid", rpid},
                {"action", like ? 1 : 0},
                {"csrf", core_._get_csrf()}};
    return post_form_once(*core_.sess, api("/x/v2/reply/action"), form, comment_action_headers(*core_.sess),
                          kPostTimeout);
  };
  Json reply = with_comment_recovery(core_, send).first;
  if (reply_code(reply) != 0) throw BiliApiError("评论点赞操作失败: " + code_text(reply));
  return reply;
}

Json CommentsApi::delete_comment(std::int64_t oid, int comment_type, std::int64_t rpid) {
  auto send = [&] {
    Params form{{"oid", oid}, {"type", comment_type}, {"rpid", rpid}, {"csrf", core_._get_csrf()}};
    return post_form_once(*core_.sess, api("/x/v2/reply/del"), form, comment_action_headers(*core_.sess),
                          kPostTimeout);
  };
  Json reply = with_comment_recovery(core_, send).first;
  if (reply_code(reply) != 0) throw BiliApiError("删除评论失败: " + code_text(reply));
  return reply;
}

Json CommentsApi::get_emote_list(const std::string& business) {
  Json reply = core_._get_json_with_retry(api("/x/emote/user/panel/web"), {{"business", business}}).first;
  return _payload(std::move(reply), "获取表情包列表");
}

}  // namespace vorlent::service
