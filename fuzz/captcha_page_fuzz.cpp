// The captcha's outside input: the provider's type reply (from the network)
// and the page title (set by a script in the page). The first byte picks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "accounts/captcha_page.h"

using namespace vorlent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto base = accounts::parse_type_reply(text);
    auto config = accounts::captcha_config(base, "gt", "challenge");
    (void)accounts::captcha_setup_script("challenge", config);
  } else {
    auto title = accounts::read_captcha_title(text, "challenge", "token");
    if (title.kind == accounts::CaptchaTitle::Kind::Success) (void)title.answer.dump();
  }
  return 0;
}
