#pragma once
// The danmaku document of a part, fetched for a download and turned into a
// plain ASS subtitle file that ffmpeg adds as a soft track.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "service/content_decoder.h"
#include "service/http_session.h"

namespace vorlent::download {

// Inflated documents above this are refused (a small body can inflate to
// gigabytes).
inline constexpr size_t kMaxDanmakuBytes = 64u << 20;

// Fetches https://<comment host>/<cid>.xml and returns it as UTF-8 text.
// Raises DownloadError on a connection failure, an HTTP error status or a
// broken compressed body.
std::string download_danmaku(service::HttpSession& session, std::int64_t cid);
// The same through a fresh session without cookies.
std::string download_danmaku(std::int64_t cid);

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

// The ASS text for the document (BOM included). Raises DownloadError with
// "弹幕内容为空" or "XML解析失败: " and the parser's message.
std::string danmaku_to_ass_text(std::string_view xml_content, int video_width = 1920,
                                int video_height = 1080);
// Writes that text to output_path through a temporary file renamed into place.
void convert_danmaku_to_ass(std::string_view xml_content, const std::filesystem::path& output_path,
                            int video_width = 1920, int video_height = 1080);

// "H:MM:SS.CC", hundredths cut, not rounded.
std::string format_ass_time(double seconds);

}  // namespace vorlent::download
