#pragma once
// The speech service's protocol (SSIP) as plain text: replies split from
// what the service sends, texts made ready to send. Its replies are outside
// input: lines and replies are bounded before anything is kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::platform::ssip {

inline constexpr std::size_t kMaxLine = 4096;
inline constexpr std::size_t kMaxReplyLines = 32;

// "225-21\r\n225 OK MESSAGE QUEUED\r\n": code 225, lines {"21", "OK MESSAGE QUEUED"}.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;

  bool ok() const { return code >= 200 && code < 300; }
  // Messages the service sends unasked (begin, end, cancel of a message).
  bool event() const { return code >= 700 && code < 800; }
};

// A message's begin, end or cancel, as the service tells it.
struct Event {
  enum class Type { begun, ended, cancelled, other };
  Type type = Type::other;
  std::uint64_t message = 0;
};

class ReplyReader {
 public:
  // Takes what came in; false once the stream broke the protocol's form or
  // its bounds (the connection is then of no use).
  bool feed(std::string_view bytes);
  // The next whole reply, in order.
  std::optional<Reply> take();
  bool broken() const { return broken_; }
  bool has_reply() const { return taken_ < done_.size(); }

 private:
  bool line(std::string_view text);

  std::string partial_;
  Reply building_;
  std::vector<Reply> done_;
  std::size_t taken_ = 0;
  bool broken_ = false;
};

// The event a reply carries; no value for a reply that is none.
std::optional<Event> event_of(const Reply& reply);
// The message id of a reply to SPEAK ("225-21 / 225 OK MESSAGE QUEUED").
std::optional<std::uint64_t> message_id(const Reply& reply);

// The data block of SPEAK: lines ended by CR LF, a leading dot doubled, the
// closing dot line. Control characters other than line ends become blanks,
// so no text can end the block early or carry a command; bytes that are not
// UTF-8 become U+FFFD, one for each broken sequence: speech-dispatcher
// refuses a text that is not valid UTF-8, and every later one on the same
// connection.
std::string speak_block(std::string_view text);

}  // namespace vorlent::platform::ssip
