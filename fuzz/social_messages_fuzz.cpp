// The comment, emote, profile and private-message rules over hostile input:
// the whole input as a message's content text, and as a reply whose records
// the rules read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service/json.h"
#include "social/comment_rules.h"
#include "social/emote_rules.h"
#include "social/message_rules.h"
#include "social/profile_text.h"

using namespace vorlent;
using service::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // As the content of every kind of message.
  (void)social::text_message_text(text);
  for (int kind : {0, 1, 2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 18, 19, 301, 42}) {
    Json msg = {{"msg_type", kind}, {"content", text}, {"timestamp", 1}};
    (void)social::message_shown_text(msg);
    (void)social::message_copy_text(msg);
    (void)social::session_preview(msg);
    (void)social::notice_preview(msg);
  }

  // As a reply: its records through every reader.
  Json reply = service::parse_json(text);
  if (reply.is_discarded()) return 0;
  (void)social::flatten_emotes(reply);
  (void)social::format_user_info(reply);
  (void)social::completed_user_info(reply, {1, 2, 3});
  Json cards = social::card_mapping(reply);
  (void)social::partner_name(cards, 3);
  (void)social::comment_row_cells(reply);
  (void)social::reply_prompt(reply);
  (void)social::is_own_comment(reply, reply);
  std::vector<Json> messages;
  for (const char* key : {"messages", "session_list", "replies"}) {
    const Json& list = service::member(service::member(reply, "data"), key);
    if (!list.is_array()) continue;
    for (const auto& m : list) {
      messages.push_back(m);
      (void)social::session_row(m, cards);
      (void)social::comment_row_cells(m);
    }
  }
  (void)social::conversation_lines(messages, 1, "me", "you");
  social::HeldMessages held{messages, {}};
  (void)social::apply_poll(held, messages, 1);
  (void)social::apply_poll({}, messages, 1);
  return 0;
}
