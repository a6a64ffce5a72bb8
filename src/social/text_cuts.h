#pragma once
// Small text helpers of the social rules: cuts by code points, trimming,
// local time stamps.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlent::social {

// The first `n` code points of a UTF-8 text; never splits a sequence.
std::string first_code_points(std::string_view s, std::size_t n);
std::size_t code_points(std::string_view s);
// Without leading and trailing blanks (ASCII white space and U+3000).
std::string trim(std::string_view s);
// ASCII letters lower-cased, everything else as it is.
std::string ascii_lower(std::string_view s);
// `unix_seconds` as local time in `format` (strftime); epoch 0 included.
std::string local_time(std::int64_t unix_seconds, const char* format);

}  // namespace vorlent::social
