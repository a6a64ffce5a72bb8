#pragma once
// The texts every list source shows in its rows, as one set of rules:
// durations, dates, tag stripping, cuts by code points and play counts.
// Plain functions over plain data; the list sources and the back navigation
// call these and never format a cell themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "service/json.h"

namespace vorlent::lists {

// Seconds of a duration however a list holds it: a number (its integer
// value), a text "m:ss" or "h:mm:ss", or a text of digits. Missing, empty,
// zero and unreadable values ("a:b", "abc") give 0.
std::int64_t normalize_duration(const service::Json& raw);

// Minutes, ":" and two-digit seconds, with no hour field (3725 gives
// "62:05", 185 gives "3:05"). 0 and negative durations give "-".
std::string duration_text(std::int64_t seconds);
// The same for a raw value, normalised first.
std::string duration_text(const service::Json& raw);

// Dates of list rows in local time. `date_text` is "%Y-%m-%d" when the
// timestamp is above `floor`, else "-". The home feed's floor (the service's
// placeholder dates lie below it) is the default; the restored search list
// uses 0.
inline constexpr std::int64_t kHomeDateFloor = 1230000000;
std::string date_text(std::int64_t unix_seconds, std::int64_t floor = kHomeDateFloor);
// "%Y-%m-%d %H:%M" when the timestamp is above 0, else "-".
std::string date_time_text(std::int64_t unix_seconds);
// Local time of `unix_seconds` in `format` (strftime); `fallback` when the
// timestamp is not above 0 or cannot be converted.
std::string local_time_text(std::int64_t unix_seconds, const char* format,
                            std::string_view fallback);

// The text with every tag removed: a run from "<" to the nearest following
// ">" with no line break in between.
std::string strip_tags(std::string_view s);

// Number of code points of a UTF-8 text (bytes that are not valid UTF-8
// count one each).
std::size_t code_point_count(std::string_view s);
// The first `max_code_points` code points of a UTF-8 text; never splits a
// character.
std::string cut_code_points(std::string_view s, std::size_t max_code_points);
// The first `max_code_points` code points followed by `suffix` when the text
// is longer; the text unchanged otherwise.
std::string shorten(std::string_view s, std::size_t max_code_points,
                    std::string_view suffix = "...");

// A play count: 10000 and more as count / 10000 with one decimal and "万"
// (12345 gives "1.2万"); smaller counts as the plain integer.
std::string play_count_text(std::int64_t count);

}  // namespace vorlent::lists

namespace vorlent::lists {

// The text with HTML character references decoded: the named ones the
// service writes (&amp; &lt; &gt; &quot; &apos; &nbsp;) and numeric ones
// (&#39; &#x27;). Anything else stays as written.
std::string decode_html_entities(std::string_view s);

}  // namespace vorlent::lists
