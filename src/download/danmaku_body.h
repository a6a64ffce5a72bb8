#pragma once
// The body of a danmaku document as the comment host sends it: compressed
// or not, labelled or not, in UTF-8 or a Chinese charset.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "service/content_decoder.h"
#include "service/http_session.h"

namespace vorlent::download {

// Inflated documents above this are refused (a small body can inflate to
// gigabytes).
inline constexpr size_t kMaxDanmakuBytes = 64u << 20;

// Unpacks the body by the reply's Content-Encoding headers, or where they
// name none by its first bytes (gzip), then decodes it as UTF-8, GBK or
// GB18030, whichever reads strictly first (else UTF-8 with the bad bytes
// dropped).
std::string decode_danmaku_body(std::string_view body, const service::Headers& reply_headers);
std::string inflate_danmaku(std::string_view body, const service::Headers& reply_headers);
std::string danmaku_bytes_to_utf8(std::string_view bytes);
// The unpacking alone, piece by piece, into `out`.
std::unique_ptr<service::BodyDecoder> danmaku_body_decoder(const service::Headers& reply_headers,
                                                           std::string& out);
// Raises the DownloadError of a body that failed or came cut.
void throw_danmaku_failure(const service::BodyDecoder& body);

}  // namespace vorlent::download
