// What the speech service sends, split at every length: the reader keeps its
// bounds and never reads a reply out of its form. The same bytes as a text
// to speak: one block, valid UTF-8 whatever came in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.h"
#include "platform/ssip.h"

namespace {

// Well-formed UTF-8 told by each code point's value, apart from the byte
// ranges the program's decoder goes by.
bool decodes_strictly(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || s.size() - i < n) return false;
    std::uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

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
  if (vorlent::is_valid_utf8(bytes) != decodes_strictly(bytes)) __builtin_trap();
  const std::string block = speak_block(bytes);
  // The block ends once, at its end, and the daemon takes all of it.
  if (block.size() < 5 || block.find("\r\n.\r\n") != block.size() - 5) __builtin_trap();
  if (!decodes_strictly(block)) __builtin_trap();
  return 0;
}
