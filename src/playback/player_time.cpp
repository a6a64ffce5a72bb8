/*
 * Converts between colon-separated time text and milliseconds. Parsing splits the text at its
 * colons, validates each part separately and adds the parts up as weighted seconds; the running
 * sum is held to kMaxSeconds, so the final multiplication by 1000 cannot overflow. Formatting
 * folds hours into minutes.
 */
#include "playback/player_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "playback/danmaku_text.h"

namespace vorlent::playback {

namespace {
// Digits only: a sign would let "-5" through as a jump before the start.
std::optional<std::int64_t> read_part(std::string_view part) {
  part = strip_blanks(part);
  // Refuses an empty part, so "", "5:" and ":30" all give no value.
  if (part.empty()) return std::nullopt;
  for (char c : part)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return v;
}

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
}  // namespace

std::optional<std::int64_t> parse_time_string(std::string_view text) {
  text = strip_blanks(text);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return std::nullopt;
  // The part count picks the row: "1:15:30" has three parts, uses {3600, 60, 1} and gives 3600 +
  // 900 + 30 = 4530 seconds, returned as 4530000.
  static constexpr std::int64_t kWeights[3][3] = {{1, 0, 0}, {60, 1, 0}, {3600, 60, 1}};
  std::int64_t seconds = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto v = read_part(parts[i]);
    if (!v) return std::nullopt;
    std::int64_t term = 0;
    if (__builtin_mul_overflow(*v, kWeights[parts.size() - 1][i], &term) ||
        __builtin_add_overflow(seconds, term, &seconds) || seconds > kMaxSeconds)
      return std::nullopt;
  }
  return seconds * 1000;
}

std::string format_time(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds < 0) return "00:00";
  const double whole = std::floor(milliseconds / 1000);
  // Must come before the cast, since converting a double outside the integer's range is undefined.
  if (whole > static_cast<double>(kMaxSeconds)) return "00:00";
  const auto seconds = static_cast<long long>(whole);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

}  // namespace vorlent::playback
