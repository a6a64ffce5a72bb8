#pragma once
// What the message reader takes out of one body without building a DOM:
// views into the body (raw JSON of a member, texts without escapes) or into
// the reader's string buffer (unescaped texts), the latter valid until the
// same thread reads the next body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "live/live_message_memory.h"

namespace vorlent::live::detail {

// Members of the gift and super-chat records, at the top level and in `data`.
enum RecordField {
  GiftName, Num, Uname, Uid, Price, TotalCoin, Message, BackgroundColor, UserInfoUname,
  kRecordFieldCount
};

struct MessageFields {
  bool has_cmd = false;
  std::string_view cmd;  // unescaped
  bool has_text = false;
  bool text_in_body = false;  // else in the reader's buffer
  std::string_view text;      // unescaped
  bool has_user = false;
  bool user_in_body = false;
  std::string_view user;
  bool has_uid = false;
  std::int64_t uid = 0;
  bool has_color = false;
  std::int64_t color = 0;
  // Raw JSON text of each member; empty when absent.
  std::string_view top[kRecordFieldCount];
  std::string_view nested[kRecordFieldCount];
};

// Reads one body (padded: `capacity` bytes are readable). False when it is not
// one JSON object: not JSON, another kind of value, or something after it.
bool read_message_fields(const char* data, std::size_t size, std::size_t capacity,
                         MessageFields& out);

}  // namespace vorlent::live::detail
