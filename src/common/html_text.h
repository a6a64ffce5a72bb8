#pragma once
// HTML character references in service texts (titles, names, chat).
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlent {

// Appends one code point as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// Decodes the named references amp, lt, gt, quot, apos and nbsp and the
// decimal and hex numeric ones; anything else stays as written.
std::string decode_html_entities(std::string_view s);

}  // namespace vorlent
