#pragma once
// Well-formed UTF-8 as Unicode defines it: shortest forms only, no
// surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlent {

// The length (1 to 4) of the well-formed sequence that begins at `at` (which
// is within `s`), or 0 when none does: a stray continuation byte, a byte
// that never begins one, an overlong form, a surrogate, past U+10FFFF, or
// one cut short. `bad`, when given, then gets how many bytes one replacement
// stands for: the longest well-formed beginning of a sequence there, at
// least one byte.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at, std::size_t* bad = nullptr);

bool is_valid_utf8(std::string_view s);

// `s` with each ill-formed sequence as one U+FFFD; what is valid around it
// stays as it was.
std::string repaired_utf8(std::string_view s);

}  // namespace vorlent
