#pragma once
// Limits applied to JSON from outside (service replies, settings and cookie
// files, messages) before it is parsed. The JSON library parses deep input
// without trouble but copies, compares and prints values recursively, so a
// value nested a million deep overflows the stack later; such input is
// refused here, as a parse error, and never becomes a value.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlent {

// Far deeper than any reply or file of the program; shallow enough that the
// recursive parts of the JSON library stay well within a worker's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in the text is nested deeper than
// `max_depth`. Brackets inside strings do not count. Text that is not JSON
// may pass; the parser refuses it then.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses without exceptions: a discarded value when the text is not JSON or
// nests deeper than `max_depth`.
template <class BasicJson = nlohmann::json>
BasicJson parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  if (!json_depth_within(text, max_depth)) return BasicJson(BasicJson::value_t::discarded);
  return BasicJson::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace vorlent
