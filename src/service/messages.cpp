// Private messages on the messaging host, and the unread counters.
#include "common/log.h"
#include "service/api/messages_api.h"
#include "service/internal/client_core.h"

namespace vorlent::service {

namespace {

// Accepts a flag sent as a boolean or as a number; a missing or unreadable one counts as false.
bool truthy(const Json& j) {
  if (j.is_boolean()) return j.get<bool>();
  return as_int(j, 0) != 0;
}

// A missing or null counter reads as 0.
std::int64_t counter(const Json& data, const char* key) {
  const Json& v = member(data, key);
  return v.is_null() ? 0 : as_int(v, 0);
}

// Text as JSON with non-ASCII characters as they are; broken UTF-8 is
// replaced rather than failing the send.
std::string json_text(const Json& j) {
  return j.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace

// Joins two random draws into 128 bits and writes them as an upper-case UUID. Each call gives a
// new one, so nothing ties two messages to one device.
std::string MessagesApi::_new_device_uuid() {
  std::uint64_t hi = core_.rt.random_u64();
  std::uint64_t lo = core_.rt.random_u64();
  // Each mask clears its bits before the fixed ones are set: the 13th hex digit becomes 4 and the
  // 17th one of 8, 9, A or B.
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // The highest four bits come first, which gives 16 digits per half; the 32 digits are then cut
  // into groups of 8, 4, 4, 4 and 12.
  for (std::uint64_t part : {hi, lo})
    for (int shift = 60; shift >= 0; shift -= 4) hex += kHex[(part >> shift) & 0xF];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

Json MessagesApi::get_message_sessions(int session_type, int group_fold, int unfollow_fold,
                                      int sort_rule, int build, const std::string& mobi_app,
                                      std::optional<std::int64_t> end_ts) {
  Params params = {{"session_type", session_type}, {"group_fold", group_fold},
                   {"unfollow_fold", unfollow_fold}, {"sort_rule", sort_rule},
                   {"build", build},               {"mobi_app", mobi_app}};
  // Zero means the same as no value. The field has to be added before the parameters are signed
  // below.
  if (end_ts && *end_ts != 0) params["end_ts"] = *end_ts;
  auto [reply, status] = core_._get_json_with_retry(API_MSG_SESSION_LIST, core_._add_wbi_sign(params));
  Json data = _payload(std::move(reply), "获取私信会话");
  // Only these two values are passed on, and session_list is replaced by an empty list when the
  // reply has none.
  return {{"session_list", list_or_empty(member(data, "session_list"))},
          {"has_more", truthy(member(data, "has_more"))}};
}

Json MessagesApi::get_session_messages(std::int64_t talker_id, int session_type, int size,
                                      int sender_device_id, int build,
                                      const std::string& mobi_app,
                                      std::optional<std::int64_t> begin_seqno) {
  Params params = {{"talker_id", talker_id}, {"session_type", session_type},
                   {"size", size},           {"sender_device_id", sender_device_id},
                   {"build", build},         {"mobi_app", mobi_app}};
  // As with end_ts, zero is treated as not given, and the field must be in before signing.
  if (begin_seqno && *begin_seqno != 0) params["begin_seqno"] = *begin_seqno;
  auto [reply, status] = core_._get_json_with_retry(API_MSG_SESSION_MSG, core_._add_wbi_sign(params));
  Json data = _payload(std::move(reply), "获取私信消息");
  // The two sequence numbers are handed back with the messages so that a caller can choose the
  // next begin_seqno from them.
  return {{"messages", list_or_empty(member(data, "messages"))},
          {"has_more", truthy(member(data, "has_more"))},
          {"min_seqno", int_at(data, "min_seqno")},
          {"max_seqno", int_at(data, "max_seqno")}};
}

Json MessagesApi::send_message(std::int64_t receiver_id, const std::string& content,
                              std::int64_t sender_uid, int msg_type) {
  std::string csrf = core_._get_csrf();
  // Without a csrf token the send stops here, before any request is made.
  if (csrf.empty()) throw BiliApiError("发送私信需要登录，请先登录");
  // The text travels as a JSON object inside one form field, so a quote in it is escaped: a"b
  // becomes {"content":"a\"b"}. The token goes under both csrf names.
  Params form = {{"msg[sender_uid]", sender_uid},
                 {"msg[receiver_id]", receiver_id},
                 {"msg[receiver_type]", 1},
                 {"msg[msg_type]", msg_type},
                 {"msg[content]", json_text(Json{{"content", content}})},
                 {"msg[timestamp]", core_.rt.unix_time()},
                 {"msg[dev_id]", _new_device_uuid()},
                 {"csrf", csrf},
                 {"csrf_token", csrf}};
  // The form is built once, before this call, so a repeated attempt carries the same timestamp and
  // device id.
  auto [reply, status] = core_._post_json_with_retry(API_MSG_SEND, form);
  Json data = _payload(std::move(reply), "发送私信");
  return {{"msg_key", int_at(data, "msg_key")}, {"msg_content", text_at(data, "msg_content")}};
}

// Unlike send_message, this does not check for a login itself: an empty csrf is sent as it is, and
// a refusal by the service comes back as false, not as an exception.
bool MessagesApi::ack_session_message(std::int64_t talker_id, std::int64_t ack_seqno,
                                     int session_type) {
  std::string csrf = core_._get_csrf();
  auto [reply, status] = core_._get_json_with_retry(API_MSG_UPDATE_ACK,
                                              {{"talker_id", talker_id},
                                               {"session_type", session_type},
                                               {"ack_seqno", ack_seqno},
                                               {"csrf", csrf},
                                               {"csrf_token", csrf}});
  return as_int(member(reply, "code"), -1) == 0;
}

// Reports a refusal as false in the same way as ack_session_message.
bool MessagesApi::remove_session(std::int64_t talker_id, int session_type) {
  std::string csrf = core_._get_csrf();
  auto [reply, status] = core_._get_json_with_retry(
      API_MSG_REMOVE_SESSION,
      {{"talker_id", talker_id}, {"session_type", session_type}, {"csrf", csrf}, {"csrf_token", csrf}});
  return as_int(member(reply, "code"), -1) == 0;
}

Json MessagesApi::get_user_cards(const std::vector<std::int64_t>& uids) {
  // No ids means no request.
  if (uids.empty()) return Json::object();
  std::string joined;
  for (auto id : uids) {
    // The comma goes in front of every id but the first, so 1, 2 and 3 become "1,2,3".
    if (!joined.empty()) joined += ',';
    joined += std::to_string(id);
  }
  auto [reply, status] = core_._get_json_with_retry(API_MSG_ACCOUNT_LIST, {{"uids", joined}});
  // An error code and null data both give an empty object, so a caller cannot tell a refusal from
  // unknown users.
  if (as_int(member(reply, "code"), -1) != 0) return Json::object();
  const Json& data = member(reply, "data");
  return data.is_null() ? Json::object() : data;
}

// Starts from zeros and fills them only when the code is 0, so the result has all five keys even
// after a refusal; zeros therefore do not prove that nothing is unread.
Json MessagesApi::get_unread_message_count() {
  Json counters = {{"at", 0}, {"reply", 0}, {"like", 0}, {"sys_msg", 0}, {"up", 0}};
  auto [reply, status] = core_._get_json_with_retry(API_MSG_UNREAD);
  if (as_int(member(reply, "code"), -1) == 0) {
    const Json& data = member(reply, "data");
    for (const char* key : {"at", "reply", "like", "sys_msg", "up"}) counters[key] = counter(data, key);
  }
  return counters;
}

// Follows the same pattern as get_unread_message_count, with separate counts for followed and
// unfollowed senders.
Json MessagesApi::get_private_unread_count() {
  Json counters = {{"follow_unread", 0}, {"unfollow_unread", 0}};
  auto [reply, status] = core_._get_json_with_retry(
      API_MSG_SINGLE_UNREAD, {{"unread_type", 0}, {"show_unfollow_list", 1}, {"build", 0}, {"mobi_app", "web"}});
  if (as_int(member(reply, "code"), -1) == 0) {
    const Json& data = member(reply, "data");
    for (const char* key : {"follow_unread", "unfollow_unread"}) counters[key] = counter(data, key);
  }
  return counters;
}

// A recall is built like a message: its type is 5 and its content is a JSON object with the key of
// the message to withdraw. msg_key is taken as JSON, so a number stays a number and a string stays
// a string.
bool MessagesApi::recall_message(std::int64_t receiver_id, const Json& msg_key) {
  std::string csrf = core_._get_csrf();
  if (csrf.empty()) throw BiliApiError("撤回消息需要登录，请先登录");
  Params form = {{"msg[receiver_id]", receiver_id},
                 {"msg[receiver_type]", 1},
                 {"msg[msg_type]", 5},
                 {"msg[content]", json_text(Json{{"msg_key", msg_key}})},
                 {"csrf", csrf},
                 {"csrf_token", csrf}};
  auto [reply, status] = core_._post_json_with_retry(API_MSG_RECALL, form);
  // The payload itself is not needed; the call is made for its check of the reply. A failure
  // leaves as an exception, so the method returns nothing but true.
  _payload(reply, "撤回消息");
  return true;
}

}  // namespace vorlent::service
