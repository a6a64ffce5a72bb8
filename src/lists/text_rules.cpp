/*
 * Turns durations, Unix times, play counts and UTF-8 text into short texts for list cells.
 * Counting and cutting both step through sequence_length, so they agree on where a code point ends
 * even in malformed text. Times and durations that are zero or negative become "-" or the caller's
 * fallback.
 */
#include "lists/text_rules.h"

#include "common/html_text.h"

#include <cstdio>
#include <ctime>

#include "service/text_parsers.h"

namespace vorlent::lists {

std::int64_t normalize_duration(const service::Json& raw) {
  // One parser for every duration the service writes; "1:02:03" is an hour.
  return service::duration_seconds(raw);
}

std::string duration_text(std::int64_t seconds) {
  if (seconds <= 0) return "-";
  char buf[32];
  // Minutes are not padded and do not roll over into hours: 65 gives "1:05", 3725 gives "62:05".
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

std::string duration_text(const service::Json& raw) { return duration_text(normalize_duration(raw)); }

std::string local_time_text(std::int64_t unix_seconds, const char* format,
                            std::string_view fallback) {
  if (unix_seconds <= 0) return std::string(fallback);
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string(fallback);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified.
  return n ? std::string(buf, n) : std::string(fallback);
}

std::string date_text(std::int64_t unix_seconds, std::int64_t floor) {
  if (unix_seconds <= floor) return "-";
  return local_time_text(unix_seconds, "%Y-%m-%d", "-");
}

std::string date_time_text(std::int64_t unix_seconds) {
  return local_time_text(unix_seconds, "%Y-%m-%d %H:%M", "-");
}

std::string strip_tags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      size_t end = s.find_first_of(">\n\r", i + 1);
      // A "<" counts as a tag only when ">" follows before a line break; otherwise it stays as
      // text. "<em>a</em>" gives "a", and "1 < 2" is kept.
      if (end != std::string_view::npos && s[end] == '>') {
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

namespace {

// Length of the UTF-8 sequence that starts at s[i]; 1 for a stray byte.
size_t sequence_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts byte by byte, so callers never step past the
  // end.
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (size_t i = 0; i < s.size(); i += sequence_length(s, i)) ++n;
  return n;
}

std::string cut_code_points(std::string_view s, std::size_t max_code_points) {
  size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < max_code_points; ++n) i += sequence_length(s, i);
  return std::string(s.substr(0, i));
}

std::string shorten(std::string_view s, std::size_t max_code_points, std::string_view suffix) {
  if (code_point_count(s) <= max_code_points) return std::string(s);
  // The suffix comes on top of the limit: a limit of 50 with "..." can give 53 code points.
  return cut_code_points(s, max_code_points) + std::string(suffix);
}

std::string play_count_text(std::int64_t count) {
  // 9999 stays as it is; 12345 becomes "1.2万".
  if (count < 10000) return std::to_string(count);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(count) / 10000.0);
  return std::string(buf) + "万";
}

}  // namespace vorlent::lists

namespace vorlent::lists {

namespace {


}  // namespace

// The qualified name is needed: unqualified, the call would find this function and recurse without
// end.
std::string decode_html_entities(std::string_view s) { return vorlent::decode_html_entities(s); }

}  // namespace vorlent::lists
