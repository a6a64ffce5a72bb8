// What the speech service sends, split at every length: the reader keeps its
// bounds and never reads a reply out of its form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ssip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlent::platform::ssip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReplyReader reader;
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  if (reader.feed(bytes.substr(0, cut))) reader.feed(bytes.substr(cut));
  while (auto reply = reader.take()) {
    if (reply->lines.size() > kMaxReplyLines) __builtin_trap();
    for (const auto& line : reply->lines)
      if (line.size() > kMaxLine) __builtin_trap();
    (void)event_of(*reply);
    (void)message_id(*reply);
  }
  const std::string block = speak_block(bytes);
  // The block ends once, at its end.
  if (block.size() < 5 || block.find("\r\n.\r\n") != block.size() - 5) __builtin_trap();
  return 0;
}
