#include "download/danmaku_body.h"

#include <iconv.h>

#include <optional>

#include "download/download_error.h"

namespace vorlent::download {

namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// The bytes as UTF-8 from `charset`, strictly: nullopt at the first byte
// that does not belong.
std::optional<std::string> convert_strict(std::string_view in, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  size_t done = 0;
  bool ok = true;
  while (src_left > 0) {
    char* dst = out.data() + done;
    size_t dst_left = out.size() - done;
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    done = out.size() - dst_left;
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ or an incomplete sequence at the end
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(done);
  return out;
}

std::string utf8_dropping_bad_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t best = 0;
    for (size_t len = 1; len <= 4 && i + len <= s.size(); ++len)
      if (valid_utf8(s.substr(i, len))) {
        best = len;
        break;
      }
    if (best == 0) {
      ++i;
      continue;
    }
    out.append(s.substr(i, best));
    i += best;
  }
  return out;
}

}  // namespace

std::unique_ptr<service::BodyDecoder> danmaku_body_decoder(const service::Headers& reply_headers,
                                                           std::string& out) {
  return std::make_unique<service::BodyDecoder>(
      reply_headers, service::BodyDecoder::Options{kMaxDanmakuBytes, /*unlabelled_gzip=*/true},
      [&out](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
      });
}

void throw_danmaku_failure(const service::BodyDecoder& body) {
  using Failure = service::BodyDecoder::Failure;
  if (body.failure() == Failure::TooLarge) throw DownloadError("弹幕数据过大");
  if (body.failure() != Failure::None) throw DownloadError("弹幕解压失败: " + body.error());
}

std::string inflate_danmaku(std::string_view body, const service::Headers& reply_headers) {
  std::string out;
  auto decoder = danmaku_body_decoder(reply_headers, out);
  if (!decoder->feed(body.data(), body.size()) || !decoder->finish()) throw_danmaku_failure(*decoder);
  return out;
}

std::string danmaku_bytes_to_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  for (const char* charset : {"GBK", "GB18030"})
    if (auto out = convert_strict(bytes, charset)) return std::move(*out);
  return utf8_dropping_bad_bytes(bytes);
}

std::string decode_danmaku_body(std::string_view body, const service::Headers& reply_headers) {
  return danmaku_bytes_to_utf8(inflate_danmaku(body, reply_headers));
}

}  // namespace vorlent::download
