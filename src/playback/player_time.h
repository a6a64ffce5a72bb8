#pragma once
// The MM:SS time form shared by the time jump, chapter labels and the
// danmaku prompt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlent::playback {

// "SS", "MM:SS" or "HH:MM:SS" (parts unbounded, digits only) in
// milliseconds; no value when the text is none of these.
std::optional<std::int64_t> parse_time_string(std::string_view text);

// Whole minutes and seconds, at least two digits each ("75:30" for 1:15:30);
// "00:00" for a value below 0 or not a finite number.
std::string format_time(double milliseconds);

}  // namespace vorlent::playback
