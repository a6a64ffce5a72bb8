#pragma once
// One live event as the server sent it. The record keeps the message's bytes
// and the few fields the player reads (taken out when the message is parsed,
// on the client thread); the whole object as a JSON value is built only when
// someone asks for `data()`. Copies share one immutable record, so handing a
// message to another thread needs neither a copy nor a lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vorlent::live {

namespace detail {
class MessageMemory;
}

using Json = nlohmann::json;

class LiveDanmakuMessage {
 public:
  static constexpr std::int64_t WHITE = 16777215;

  // An empty record (no cmd); what a default entry holds.
  LiveDanmakuMessage();
  // From a parsed object; `data` should hold `cmd`.
  LiveDanmakuMessage(std::string cmd, const Json& data);

  // From one message body (UTF-8 JSON), in a memory of its own. Null when
  // the body is not valid JSON, not an object, or nested deeper than the
  // limit.
  static std::optional<LiveDanmakuMessage> from_json_text(std::string_view text);
  // The same with the arrival time given: a batch's messages share one.
  static std::optional<LiveDanmakuMessage> from_json_text(std::string_view text, double timestamp);
  // A body read into `memory`, that of the WebSocket message it came in:
  // in place when `readable` bytes from its start may be read (the reader
  // looks past a body's end), else copied there first. Null as for
  // `from_json_text`; throws MessageMemory::Exhausted when the memory is
  // used up.
  static std::optional<LiveDanmakuMessage> from_body(
      const std::shared_ptr<detail::MessageMemory>& memory, std::string_view text,
      std::size_t readable, double timestamp);

  std::string_view cmd() const;
  // The whole object, `cmd` included, as received.
  const Json& data() const;
  // Seconds since the Unix epoch when the record was made.
  double timestamp() const;
  // The message's bytes as received.
  std::string_view raw() const;
  // The memory this message keeps alive, which it shares with the other
  // messages of its WebSocket message (the same `block()`).
  std::size_t block_bytes() const;
  const void* block() const;

  bool is_danmaku() const;
  bool is_gift() const;
  bool is_super_chat() const;
  bool is_interact() const;

  std::optional<std::string> get_danmaku_text() const;
  std::optional<std::string> get_danmaku_user() const;
  std::optional<std::int64_t> get_danmaku_uid() const;
  std::int64_t get_danmaku_color() const;
  // {gift_name, gift_num, user_name, uid, price, total_coin}, each the member
  // as received or null; null for another kind.
  Json get_gift_info() const;
  // {message, price, user_name, uid, background_color}; null for another kind.
  Json get_super_chat_info() const;

  struct Record;

 private:
  explicit LiveDanmakuMessage(std::shared_ptr<const Record> record);
  std::shared_ptr<const Record> record_;
};

}  // namespace vorlent::live
