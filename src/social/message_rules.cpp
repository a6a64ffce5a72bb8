#include "social/message_rules.h"

#include <algorithm>
#include <numeric>

#include "social/text_cuts.h"

namespace vorlent::social {

using service::as_int;
using service::as_text;
using service::int_at;
using service::member;
using service::text_at;

Json parse_content(const std::string& content) {
  if (content.empty() || content.size() > kMaxContentBytes) return Json(Json::value_t::discarded);
  return service::parse_json(content);
}

namespace {

std::string content_of(const Json& msg) { return as_text(member(msg, "content")); }

// The string values of `keys`, each trimmed, blank ones left out, joined
// with " - ".
std::string parts_of(const Json& obj, std::initializer_list<const char*> keys) {
  std::string out;
  for (const char* key : keys) {
    const Json& v = member(obj, key);
    if (!v.is_string()) continue;
    std::string t = trim(v.get_ref<const std::string&>());
    if (t.empty()) continue;
    if (!out.empty()) out += " - ";
    out += t;
  }
  return out;
}

std::string raw_or(const std::string& raw, const std::string& text) { return raw.empty() ? text : raw; }

std::string or_raw(std::string text, const std::string& raw) { return text.empty() ? raw : text; }

std::string titled_or_raw(const char* prefix, const Json& obj, const std::string& raw) {
  std::string title = text_at(obj, "title");
  return title.empty() ? raw : prefix + title;
}

std::string share_prefix(std::int64_t biz_type) {
  switch (biz_type) {
    case 1: return "[分享视频] ";
    case 2: return "[分享专栏] ";
    case 8: return "[分享直播] ";
    default: return "[分享] ";
  }
}

}  // namespace

std::string text_message_text(const std::string& content) {
  Json j = parse_content(content);
  std::string text;
  if (j.is_discarded()) return content;
  if (j.is_object()) {
    const Json& c = member(j, "content");
    text = c.is_string() ? c.get<std::string>() : c.is_null() ? "" : c.dump();
  } else if (j.is_array()) {
    for (const auto& piece : j)
      if (piece.is_object()) text += text_at(piece, "text");
  } else if (j.is_string()) {
    text = j.get<std::string>();
  } else {
    text = j.dump();
  }
  return text.empty() ? content : text;
}

std::int64_t message_seqno(const Json& msg) {
  const Json& s = member(msg, "msg_seqno");
  return s.is_null() ? int_at(msg, "seqno") : as_int(s);
}

std::optional<std::string> message_shown_text(const Json& msg) {
  std::int64_t kind = int_at(msg, "msg_type");
  if (kind == 5) return std::nullopt;
  switch (int_at(msg, "msg_status")) {
    case 1: return "[消息已撤回]";
    case 2: return "[消息已被系统撤回]";
    case 50: return "[图片已失效]";
    default: break;
  }
  std::string raw = content_of(msg);
  if (kind == 1) return text_message_text(raw);
  if (kind == 2) return "[图片]";
  Json obj = parse_content(raw);
  bool is_obj = obj.is_object();
  auto fallback = [&](const std::string& word) { return raw_or(raw, word); };
  switch (kind) {
    case 7:
      return is_obj ? share_prefix(int_at(obj, "biz_type")) + text_at(obj, "title") : "[分享]";
    case 9:
      return is_obj ? or_raw(parts_of(obj, {"title", "content", "desc", "text"}), "[小程序]")
                    : fallback("[小程序]");
    case 10:
      return is_obj ? or_raw(parts_of(obj, {"title", "content", "text", "jump_text", "desc"}), raw)
                    : fallback("[通知]");
    case 11: return is_obj ? titled_or_raw("[视频推送] ", obj, raw) : fallback("[视频推送]");
    case 12: return is_obj ? titled_or_raw("[文章推送] ", obj, raw) : fallback("[文章推送]");
    case 13:
      return is_obj ? or_raw(parts_of(obj, {"title", "content", "desc", "text"}), raw)
                    : fallback("[图文卡片]");
    case 14: return is_obj ? titled_or_raw("[分享] ", obj, raw) : fallback("[其他分享]");
    case 16:
      return is_obj ? or_raw(parts_of(obj, {"content", "text", "title"}), raw) : fallback("[自动回复]");
    case 18:
      return is_obj ? or_raw(parts_of(obj, {"content", "text", "title"}), raw) : fallback("[系统提示]");
    case 19:
      return is_obj ? or_raw(parts_of(obj, {"content", "text", "title"}), raw) : fallback("[AI消息]");
    default: break;
  }
  if (kind >= 301 && kind <= 306)
    return is_obj ? or_raw(parts_of(obj, {"content", "text", "title"}), raw) : fallback("[应援团消息]");
  if (!is_obj) return fallback("[未知消息类型:" + std::to_string(kind) + "]");
  for (const char* key : {"content", "title", "text"}) {
    std::string t = text_at(obj, key);
    if (!t.empty()) return t;
  }
  return raw;
}

std::string picture_url(const Json& msg) {
  Json obj = parse_content(content_of(msg));
  return obj.is_object() ? text_at(obj, "url") : std::string();
}

std::string message_copy_text(const Json& msg, std::string* url_out) {
  if (url_out) url_out->clear();
  std::int64_t status = int_at(msg, "msg_status");
  if (status == 1) return "[消息已撤回]";
  if (status == 2) return "[消息已被系统撤回]";
  std::int64_t kind = int_at(msg, "msg_type");
  if (kind == 1) return text_message_text(content_of(msg));
  if (kind == 2) {
    std::string url = picture_url(msg);
    if (url.empty()) return "[图片]";
    if (url_out) *url_out = url;
    return {};
  }
  if (kind == 7) {
    Json obj = parse_content(content_of(msg));
    if (!obj.is_object()) return "[分享]";
    return text_at(obj, "title") + "\n" + text_at(obj, "jump_uri");
  }
  return "[消息类型:" + std::to_string(kind) + "]";
}

std::string message_header(const Json& msg, std::int64_t my_uid, const std::string& my_name,
                           const std::string& talker_name) {
  const std::string& name = int_at(msg, "sender_uid") == my_uid ? my_name : talker_name;
  std::int64_t ts = int_at(msg, "timestamp");
  return name + " " + (ts == 0 ? std::string() : local_time(ts, "%m-%d %H:%M"));
}

ConversationLines conversation_lines(const std::vector<Json>& messages, std::int64_t my_uid,
                                     const std::string& my_name, const std::string& talker_name) {
  std::vector<std::size_t> order(messages.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return int_at(messages[a], "timestamp") < int_at(messages[b], "timestamp");
  });
  ConversationLines out;
  for (std::size_t i : order) {
    auto text = message_shown_text(messages[i]);
    if (!text) continue;
    std::string header = message_header(messages[i], my_uid, my_name, talker_name);
    std::string shown_header = header;
    while (!shown_header.empty() && shown_header.back() == ' ') shown_header.pop_back();
    out.spoken.push_back(header);
    out.spoken.push_back(shown_header + " " + *text);
    out.lines.push_back(std::move(header));
    out.lines.push_back("    " + *text);
    out.line_message.push_back(i);
    out.line_message.push_back(i);
  }
  return out;
}

bool can_recall(const Json& msg, std::int64_t my_uid, std::int64_t now) {
  return int_at(msg, "sender_uid") == my_uid && int_at(msg, "msg_status") == 0 &&
         now - int_at(msg, "timestamp") <= 120;
}

PollOutcome apply_poll(const HeldMessages& held, const std::vector<Json>& batch, std::int64_t my_uid) {
  PollOutcome out;
  out.held.known_seqnos = held.known_seqnos;
  out.changed = batch.size() != held.messages.size();
  for (const auto& m : batch) {
    std::int64_t seq = message_seqno(m);
    if (seq == 0 || out.held.known_seqnos.count(seq)) continue;
    out.held.known_seqnos.insert(seq);
    out.changed = true;
    if (int_at(m, "sender_uid") != my_uid) ++out.received;
  }
  if (!out.changed) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (int_at(batch[i], "msg_status") != int_at(held.messages[i], "msg_status")) {
        out.changed = true;
        break;
      }
    }
  }
  if (!out.changed || batch.empty()) {
    out.held.messages = held.messages;
    return out;
  }
  // Messages older than the batch (loaded with "加载更多") stay in front.
  std::set<std::int64_t> in_batch;
  std::int64_t oldest = INT64_MAX;
  for (const auto& m : batch) {
    std::int64_t seq = message_seqno(m);
    if (seq == 0) continue;
    in_batch.insert(seq);
    oldest = std::min(oldest, seq);
  }
  for (const auto& m : held.messages) {
    std::int64_t seq = message_seqno(m);
    if (seq != 0 && seq < oldest && !in_batch.count(seq)) out.held.messages.push_back(m);
  }
  out.held.messages.insert(out.held.messages.end(), batch.begin(), batch.end());
  return out;
}

Json card_mapping(const Json& reply) {
  if (reply.is_object()) return reply;
  Json out = Json::object();
  if (!reply.is_array()) return out;
  for (const auto& card : reply) {
    if (!card.is_object()) continue;
    const Json& mid = member(card, "mid");
    std::string key = as_text(mid.is_null() ? member(card, "uid") : mid);
    if (key.empty()) continue;
    out[key] = card;
  }
  return out;
}

std::string partner_name(const Json& cards, std::int64_t talker_id) {
  std::string name = text_at(member(cards, std::to_string(talker_id)), "name");
  return name.empty() ? "用户" + std::to_string(talker_id) : name;
}

std::string session_preview(const Json& last_msg) {
  std::string raw = content_of(last_msg);
  switch (int_at(last_msg, "msg_type")) {
    case 1: return text_message_text(raw);
    case 2: return "[图片]";
    case 5: return "[消息已撤回]";
    case 6: return "[分享]";
    case 7: {
      std::string title = text_at(parse_content(raw), "title");
      return title.empty() ? "[分享]" : "[分享] " + title;
    }
    default: break;
  }
  Json obj = parse_content(raw);
  if (!obj.is_object()) return raw;
  return or_raw(parts_of(obj, {"title", "content", "text", "desc"}), raw);
}

std::string session_row(const Json& session, const Json& cards) {
  std::string name = partner_name(cards, int_at(session, "talker_id"));
  std::string preview = session_preview(member(session, "last_msg"));
  std::int64_t unread = int_at(session, "unread_count");
  if (unread > 0) return name + "; 未读" + std::to_string(unread) + "条: " + preview;
  return name + ": " + preview;
}

std::string notice_preview(const Json& last_msg) {
  switch (int_at(last_msg, "msg_type")) {
    case 1: return text_message_text(content_of(last_msg));
    case 2: return "[图片]";
    default: return "[新消息]";
  }
}

bool SessionMark::raise(std::int64_t ts) {
  std::int64_t seen = value_.load();
  while (ts > seen)
    if (value_.compare_exchange_weak(seen, ts)) return true;
  return false;
}

}  // namespace vorlent::social
