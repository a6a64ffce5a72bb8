// Danmaku bodies as they arrive for a download: the first byte picks the
// Content-Encoding headers, the rest is the body, unpacked, decoded and
// converted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/danmaku_ass.h"
#include "download/danmaku_body.h"
#include "download/download_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const vorlent::service::Headers kHeaders[] = {
      {},
      {{"Content-Encoding", "gzip"}},
      {{"Content-Encoding", "deflate"}},
      {{"Content-Encoding", "identity"}},
      {{"Content-Encoding", "identity"}, {"Content-Encoding", "Deflate"}},
      {{"Content-Encoding", "br"}},
  };
  const auto& headers = kHeaders[data[0] % (sizeof kHeaders / sizeof kHeaders[0])];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    std::string xml = vorlent::download::decode_danmaku_body(body, headers);
    std::string ass = vorlent::download::danmaku_to_ass_text(xml);
    (void)ass;
  } catch (const vorlent::download::DownloadError&) {
  }
  return 0;
}
