// The request heads the captcha page server reads from local connections.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounts/captcha_page.h"

using namespace vorlent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  auto request = accounts::parse_page_request(head);
  if (request) {
    (void)accounts::is_page_host(request->host, 19198);
    (void)accounts::is_page_host(request->host, 0);
  }
  (void)accounts::is_page_host(head, 65535);
  return 0;
}
