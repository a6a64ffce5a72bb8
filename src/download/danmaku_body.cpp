/*
 * Turns the raw bytes of a danmaku document into UTF-8 text in two stages, unpacking and then
 * charset decoding. A BodyDecoder appends its unpacked output to the caller's string and holds the
 * reason for a failure, which throw_danmaku_failure turns into a DownloadError. The charset stage
 * judges validity over all the bytes at once, so a caller that streams must finish the decoder
 * before starting it.
 */
#include "download/danmaku_body.h"

#include <iconv.h>

#include <optional>

#include "common/utf8.h"
#include "download/download_error.h"

namespace vorlent::download {

namespace {

// The bytes as UTF-8 from `charset`, strictly: nullopt at the first byte
// that does not belong.
std::optional<std::string> convert_strict(std::string_view in, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // A two-byte GBK character takes at most three UTF-8 bytes, so doubling leaves room: 100 bytes
  // holding 50 such characters need up to 150 and get 216.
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
      // iconv has already moved src past what it converted, and `done` keeps that output; dst is
      // taken afresh next round because resize may move the buffer.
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
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t n = utf8_sequence_length(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Moves on by one byte only, so a valid sequence starting right after a bad byte is kept.
      ++i;
    }
  }
  return out;
}

}  // namespace

// The decoder's callback holds a reference to `out`, so that string must outlive the decoder.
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
  // Tested first because UTF-8 text can also read as valid GBK, giving wrong characters without an
  // error.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  for (const char* charset : {"GBK", "GB18030"})
    if (auto out = convert_strict(bytes, charset)) return std::move(*out);
  return utf8_dropping_bad_bytes(bytes);
}

std::string decode_danmaku_body(std::string_view body, const service::Headers& reply_headers) {
  return danmaku_bytes_to_utf8(inflate_danmaku(body, reply_headers));
}

}  // namespace vorlent::download
