/*
 * Turns danmaku XML into an ASS subtitle script. A fixed header and style come first, then each
 * usable d element adds one Dialogue line made from its comma-separated p attribute and its text.
 * Elements with missing, unreadable or out-of-range fields are skipped, whereas empty, oversized
 * or unparsable input and a failed write throw DownloadError. The given width and height serve
 * both as the script's resolution and for the positions, so the two must stay in step.
 */
#include "download/danmaku_ass.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "common/file_store.h"
#include "download/danmaku_body.h"
#include "download/download_error.h"

namespace vorlent::download {

namespace {

std::string_view trim_ascii(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The whole field has to be a number: "12.5 " gives 12.5, "12.5s" gives nothing. from_chars also
// reads "inf" and "nan", so the caller still has to test for a finite value.
std::optional<double> parse_number(std::string_view field) {
  std::string_view t = trim_ascii(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Same rules for integers: "1.0" gives no value because reading stops at the dot.
std::optional<std::int64_t> parse_whole(std::string_view field) {
  std::string_view t = trim_ascii(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Empty fields are kept so that positions hold: "1,,3" gives three fields and an empty string
// gives one. The views point into the caller's text.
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

// ASS wants blue first and red last, the reverse of the input: 0xFF8000 becomes &H000080FF. The
// leading 00 means opaque, and bits above the lowest 24 are dropped.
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
  // NaN has to be caught here, since converting it to an integer below would be undefined.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Beyond any video; keeps the hour count inside its integer.
  seconds = std::min(seconds, 1e9);
  // Every part is cut off, not rounded, so no field can reach 60 or 100: 3661.5 gives 1:01:01.50.
  auto hours = static_cast<long long>(std::floor(seconds / 3600));
  auto minutes = static_cast<int>(std::floor(std::fmod(seconds, 3600) / 60));
  auto secs = static_cast<int>(std::floor(std::fmod(seconds, 60)));
  auto hundredths = static_cast<int>(std::fmod(seconds, 1) * 100);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02d:%02d.%02d", hours, minutes, secs, hundredths);
  return buf;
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
  // The root may have any name; only its direct d children are read.
  pugi::xml_node root = doc.document_element();

  const int w = video_width;
  const int h = video_height;
  // The script opens with a UTF-8 byte order mark so that players read the Chinese text correctly.
  // The header ends without a line break because each Dialogue line brings its own in front.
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
    // A missing attribute reads as an empty string, which yields one field and is skipped by the
    // count below.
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
      // Crosses from the right edge to the left at half height; without times of its own the move
      // lasts the whole line. At 1920x1080 this is \move(1920,540,0,540) over 8 seconds.
      case 1: case 2: case 3:
        duration = 8;
        tags = "\\move(" + std::to_string(w) + "," + std::to_string(h / 2) + ",0," +
               std::to_string(h / 2) + ")";
        break;
      // Anchored at its bottom centre, 50 units above the lower edge: \pos(960,1030) at 1920x1080.
      case 4:
        duration = 4;
        tags = "\\an2\\pos(" + std::to_string(w / 2) + "," + std::to_string(h - 50) + ")";
        break;
      case 5:
        // Anchored at its top centre, 50 units below the upper edge.
        duration = 4;
        tags = "\\an8\\pos(" + std::to_string(w / 2) + ",50)";
        break;
      default:
        // Leaves the switch and moves on to the next element, so an unlisted mode writes no line.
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
    // Only the comment's text is escaped; the braces and backslashes of the tags above must stay
    // live.
    out += escape_ass_text(text);
  }
  return out;
}

void convert_danmaku_to_ass(std::string_view xml_content, const std::filesystem::path& output_path,
                            int video_width, int video_height) {
  // The text is complete before the file is touched, so a failed conversion leaves an existing
  // output as it was.
  std::string text = danmaku_to_ass_text(xml_content, video_width, video_height);
  if (!write_file_atomically(output_path, text, 0644))
    throw DownloadError("写入字幕文件失败: " + output_path.string());
}

}  // namespace vorlent::download
