#pragma once
// Private messages: how a message, a conversation and a notice read, and
// how a poll's batch changes the held messages.
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

using service::Json;

// A message's `content` is JSON text from another user; longer texts are
// never parsed.
inline constexpr std::size_t kMaxContentBytes = 256 * 1024;
// The content parsed as JSON; a discarded value when it is no JSON, too
// long or too deep.
Json parse_content(const std::string& content);

// The text of a text message.
std::string text_message_text(const std::string& content);
// What the conversation shows for a message; none for a recall notice.
std::optional<std::string> message_shown_text(const Json& msg);
// What "复制" puts on the clipboard as text; none for a picture that is
// copied as a picture (then `picture_url` holds its address).
std::string message_copy_text(const Json& msg, std::string* picture_url = nullptr);
// The picture address of a kind-2 message; empty when none.
std::string picture_url(const Json& msg);
std::int64_t message_seqno(const Json& msg);

// The header line: sender, a blank, "%m-%d %H:%M" (empty for time 0).
std::string message_header(const Json& msg, std::int64_t my_uid, const std::string& my_name,
                           const std::string& talker_name);
// The two lines per shown message, oldest first; `line_message[i]` is the
// index in `messages` of line i. `spoken[i]` is what a screen reader is
// told of line i: a text line carries its header before it, without the
// indent, so that where the focus lands the sender and time are heard.
struct ConversationLines {
  std::vector<std::string> lines;
  std::vector<std::size_t> line_message;
  std::vector<std::string> spoken;
};
ConversationLines conversation_lines(const std::vector<Json>& messages, std::int64_t my_uid,
                                     const std::string& my_name, const std::string& talker_name);
// The user's own message with status 0 sent at most 120 s before `now`.
bool can_recall(const Json& msg, std::int64_t my_uid, std::int64_t now);

// A load's result: the held messages and the sequence numbers seen.
struct HeldMessages {
  std::vector<Json> messages;
  std::set<std::int64_t> known_seqnos;
};
// What a poll's newest batch does to the held messages.
struct PollOutcome {
  bool changed = false;
  int received = 0;  // new messages from the other user
  HeldMessages held;  // the messages after the poll (the old ones when unchanged)
};
// Older messages loaded earlier stay: the batch is merged in by sequence
// number, and messages without one are taken from the batch.
PollOutcome apply_poll(const HeldMessages& held, const std::vector<Json>& batch, std::int64_t my_uid);

// Partner cards: a list of cards or a mapping, as one mapping by id text.
Json card_mapping(const Json& reply);
std::string partner_name(const Json& cards, std::int64_t talker_id);
std::string session_preview(const Json& last_msg);
std::string session_row(const Json& session, const Json& cards);

// The text of the unread notice.
std::string notice_preview(const Json& last_msg);

// The newest conversation time stamp looked at; raise() is the one atomic
// read-compare-update: true when `ts` is newer and was taken.
class SessionMark {
 public:
  bool raise(std::int64_t ts);
  std::int64_t value() const { return value_.load(); }

 private:
  std::atomic<std::int64_t> value_{0};
};

}  // namespace vorlent::social
