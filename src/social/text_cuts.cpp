/*
 * Cuts, counts and trims UTF-8 text, lower-cases ASCII and formats local times. first_code_points
 * and code_points both step with sequence_length, so they agree on what one character is, even in
 * malformed text.
 */
#include "social/text_cuts.h"

#include <ctime>

namespace vorlent::social {

namespace {

// Needs i < s.size(). The lead byte gives the length: 0xE5 starts three bytes. A stray byte counts
// as 1, so the result is at least 1 and the callers' loops end.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A cut sequence at the end counts as what is left of it.
  if (i + len > s.size()) len = s.size() - i;
  // A sequence broken off early stops before the byte that does not belong to it: in E5 41 the
  // first counts as one byte and "A" stays a character of its own.
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
  return len;
}

}  // namespace

std::string first_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; i < s.size() && k < n; ++k) i += sequence_length(s, i);
  return std::string(s.substr(0, i));
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += sequence_length(s, i);
  return n;
}

std::string trim(std::string_view s) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  // Gives the number of bytes to drop; 0 ends the trimming loop.
  auto blank_front = [&](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    if (v.substr(0, 3) == kIdeographicSpace) return 3;
    char c = v.front();
    return (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') ? 1 : 0;
  };
  auto blank_back = [&](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    // The size test comes first because size() - 3 would wrap around on a shorter view.
    if (v.size() >= 3 && v.substr(v.size() - 3) == kIdeographicSpace) return 3;
    char c = v.back();
    return (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') ? 1 : 0;
  };
  while (std::size_t k = blank_front(s)) s.remove_prefix(k);
  while (std::size_t k = blank_back(s)) s.remove_suffix(k);
  return std::string(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters lie outside A to Z, so they are not changed.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string local_time(std::int64_t unix_seconds, const char* format) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  // strftime returns 0 when the result does not fit the buffer, which gives an empty text.
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace vorlent::social
