#include "download/danmaku_file.h"

#include <iconv.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "download/download_error.h"
#include "service/content_decoder.h"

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

std::string_view trim_ascii(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::optional<double> parse_number(std::string_view field) {
  std::string_view t = trim_ascii(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_whole(std::string_view field) {
  std::string_view t = trim_ascii(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    auto comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                    : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Backslash and braces escaped; a line break would end the Dialogue line
// early, so CR, LF and CR LF each become one blank.
std::string escape_ass_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '\r':
        out += ' ';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

std::string ass_colour(std::int64_t colour) {
  unsigned blue = static_cast<unsigned>(colour & 0xFF);
  unsigned green = static_cast<unsigned>((colour >> 8) & 0xFF);
  unsigned red = static_cast<unsigned>((colour >> 16) & 0xFF);
  char buf[16];
  std::snprintf(buf, sizeof buf, "&H00%02X%02X%02X", blue, green, red);
  return buf;
}

}  // namespace

std::string format_ass_time(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Beyond any video; keeps the hour count inside its integer.
  seconds = std::min(seconds, 1e9);
  auto hours = static_cast<long long>(std::floor(seconds / 3600));
  auto minutes = static_cast<int>(std::floor(std::fmod(seconds, 3600) / 60));
  auto secs = static_cast<int>(std::floor(std::fmod(seconds, 60)));
  auto hundredths = static_cast<int>(std::fmod(seconds, 1) * 100);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02d:%02d.%02d", hours, minutes, secs, hundredths);
  return buf;
}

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

std::string danmaku_to_ass_text(std::string_view xml_content, int video_width, int video_height) {
  if (trim_ascii(xml_content).empty()) throw DownloadError("弹幕内容为空");
  if (xml_content.size() > kMaxDanmakuBytes) throw DownloadError("XML解析失败: 文档过大");
  pugi::xml_document doc;
  // pugixml reads no DTD and expands no entity beyond the five predefined
  // ones and character references, so no external entity is ever loaded.
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml_content.data(), xml_content.size(), pugi::parse_default,
                      pugi::encoding_utf8);
  if (!parsed)
    throw DownloadError(std::string("XML解析失败: ") + parsed.description() + " (offset " +
                        std::to_string(parsed.offset) + ")");
  pugi::xml_node root = doc.document_element();

  const int w = video_width;
  const int h = video_height;
  std::string out =
      "\xEF\xBB\xBF"
      "[Script Info]\n"
      "Title: Bilibili Danmaku\n"
      "ScriptType: v4.00+\n"
      "PlayResX: " + std::to_string(w) + "\n"
      "PlayResY: " + std::to_string(h) + "\n"
      "WrapStyle: 2\n"
      "\n"
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,微软雅黑,38,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,"
      "0,0,1,2,0,2,20,20,20,1\n"
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";

  for (pugi::xml_node d : root.children("d")) {
    auto fields = split_commas(d.attribute("p").value());
    if (fields.size() < 8) continue;
    std::string_view text = d.text().get();
    if (text.empty()) continue;
    auto time = parse_number(fields[0]);
    auto mode = parse_whole(fields[1]);
    auto colour = parse_whole(fields[3]);
    if (!time || !mode || !colour) continue;
    // Past a day is no point in a video (and would overflow the clock fields).
    if (!std::isfinite(*time) || *time < 0 || *time > 86400) continue;
    std::string tags;
    double duration = 0;
    switch (*mode) {
      case 1: case 2: case 3:
        duration = 8;
        tags = "\\move(" + std::to_string(w) + "," + std::to_string(h / 2) + ",0," +
               std::to_string(h / 2) + ")";
        break;
      case 4:
        duration = 4;
        tags = "\\an2\\pos(" + std::to_string(w / 2) + "," + std::to_string(h - 50) + ")";
        break;
      case 5:
        duration = 4;
        tags = "\\an8\\pos(" + std::to_string(w / 2) + ",50)";
        break;
      default:
        continue;
    }
    tags += "\\c" + ass_colour(*colour);
    out += "\nDialogue: 0,";
    out += format_ass_time(*time);
    out += ',';
    out += format_ass_time(*time + duration);
    out += ",Default,,0,0,0,,{";
    out += tags;
    out += '}';
    out += escape_ass_text(text);
  }
  return out;
}

}  // namespace vorlent::download
