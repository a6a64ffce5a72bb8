#include "playback/danmaku_text.h"

#include <charconv>
#include <cmath>

namespace vorlent::playback {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool is_blank(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Field texts may carry blanks and a leading plus, which the service never
// sends but other tools do.
std::string_view number_text(std::string_view field) {
  auto t = strip_blanks(field);
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  return t;
}
}  // namespace

char32_t decode_code_point(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return kReplacement;
  }
  if (pos + need >= text.size()) return kReplacement;
  for (std::size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacement;
  length = need + 1;
  return cp;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len, ++n)
    decode_code_point(text, pos, len);
  return n;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t len = 0; pos < text.size() && count > 0; pos += len, --count)
    decode_code_point(text, pos, len);
  return text.substr(0, pos);
}

std::string_view strip_blanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len = 0;
  while (begin < text.size() && is_blank(decode_code_point(text, begin, len))) begin += len;
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size(); pos += len) {
    if (!is_blank(decode_code_point(text, pos, len))) end = pos + len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_fields(std::string_view p) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    auto comma = p.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(p.substr(start));
      return fields;
    }
    fields.push_back(p.substr(start, comma - start));
    start = comma + 1;
  }
}

std::optional<double> read_time_field(std::string_view field) {
  auto t = number_text(field);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // "inf" and "nan" parse as numbers but are no point in a video; nor is a
  // time past a day, which would also overflow the subtitle clock's fields.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) || value < 0 ||
      value > kMaxDanmakuTime)
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_whole_field(std::string_view field) {
  auto t = number_text(field);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

pugi::xml_parse_result load_danmaku_document(pugi::xml_document& doc, std::string_view xml) {
  return doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                         pugi::encoding_utf8);
}

std::vector<DanmakuEntry> danmaku_entries(const pugi::xml_document& doc) {
  std::vector<DanmakuEntry> out;
  for (pugi::xml_node d : doc.document_element().children("d")) {
    std::string_view text = d.text().get();
    std::string_view p = d.attribute("p").value();
    if (text.empty() || p.empty()) continue;
    auto fields = split_fields(p);
    if (fields.size() < kMinimumDanmakuFields) continue;
    auto time = read_time_field(fields[0]);
    auto mode = read_whole_field(fields[1]);
    auto color = read_whole_field(fields[3]);
    if (!time || !mode || !color) continue;
    out.push_back({*time, *mode, read_whole_field(fields[2]), *color, strip_blanks(text)});
  }
  return out;
}

}  // namespace vorlent::playback
