/*
 * Turns one received live message into a list entry and the text to speak. values_of() reads the
 * message's accessors into plain values, handle_live_message() decides on them, and
 * take_live_message() stores the entry and returns the speech. JSON members are read leniently, so
 * a missing or oddly typed field gives an empty text instead of an exception.
 */
#include "playback/ui/live_message_work.h"

#include <chrono>

namespace vorlent::playback {

using Json = nlohmann::json;

// A number 12 gives "12"; null, booleans, arrays and objects give an empty string.
std::string live_text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return {};
}

// Returns a reference into `obj`, which must therefore outlive the result. The static null serves
// the absent cases, so the reference is valid there too.
const Json& live_member_of(const Json& obj, const char* key) {
  static const Json null_value;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

// The first matching kind wins. A message of another kind returns with the defaults untouched.
LiveMessageValues values_of(const live::LiveDanmakuMessage& m) {
  LiveMessageValues v;
  if (m.is_danmaku()) {
    v.kind = LiveMessageKind::Danmaku;
    v.text = m.get_danmaku_text();
    v.user = m.get_danmaku_user();
  } else if (m.is_gift()) {
    v.kind = LiveMessageKind::Gift;
    Json g = m.get_gift_info();
    // A payload that is not an object leaves has_gift unset while the kind still says gift.
    if (g.is_object()) {
      v.has_gift = true;
      v.gift_user = live_text_of(live_member_of(g, "user_name"));
      v.gift_name = live_text_of(live_member_of(g, "gift_name"));
      v.gift_num = live_count(live_member_of(g, "gift_num"));
    }
  } else if (m.is_super_chat()) {
    v.kind = LiveMessageKind::SuperChat;
    Json sc = m.get_super_chat_info();
    if (sc.is_object()) {
      v.has_super_chat = true;
      v.super_chat_user = live_text_of(live_member_of(sc, "user_name"));
      v.super_chat_message = live_text_of(live_member_of(sc, "message"));
    }
  }
  return v;
}

std::optional<std::string> take_live_message(const live::LiveDanmakuMessage& message,
                                             LiveDanmakuList& list, bool reading_on,
                                             bool speech_available) {
  const auto now = std::chrono::system_clock::now();
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  LiveMessageOutcome out =
      handle_live_message(values_of(message), reading_on, speech_available, local_clock_text(seconds));
  if (out.entry) list.add(std::move(*out.entry));
  // Moved explicitly, as a member of a local is not moved by a plain return.
  return std::move(out.speech);
}

}  // namespace vorlent::playback
