#pragma once
// Records are the service's JSON objects, string-keyed, read leniently: a
// member of the wrong kind reads as the default instead of throwing.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorlent::service {

using Json = nlohmann::json;

// A member of an object, or a null Json when `j` is not an object or lacks it.
const Json& member(const Json& j, std::string_view key);

// Integer value of a number, a bool, or a decimal text ("123"); `def` otherwise.
// Ids stay 64-bit: a decimal text is parsed without passing through a double.
std::int64_t as_int(const Json& j, std::int64_t def = 0);
std::int64_t int_at(const Json& j, std::string_view key, std::int64_t def = 0);

double as_double(const Json& j, double def = 0.0);

// `j` itself when it is an array (an object), else an empty one.
Json list_or_empty(const Json& j);
Json object_or_empty(const Json& j);

// Text of a string, or the decimal text of a number; `def` for anything else.
std::string as_text(const Json& j, std::string_view def = "");
std::string text_at(const Json& j, std::string_view key, std::string_view def = "");

// Parses text as JSON without exceptions; a discarded value when it is not
// JSON or nests deeper than kMaxJsonDepth (common/json_limits.h).
Json parse_json(std::string_view text);

}  // namespace vorlent::service
