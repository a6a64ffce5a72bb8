// What the user pastes into the search box: BV and av ids, page and short
// links inside a shared text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lists/video_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ref = vorlent::lists::parse_video_url_or_id(text)) {
    if (ref->type == "aid") (void)vorlent::lists::aid_number(ref->value);
  }
  (void)vorlent::lists::aid_number(text);
  (void)vorlent::lists::is_short_link_host(text);
  return 0;
}
