#pragma once
// Literal texts are UTF-8; the C locale that tests run under must never
// decide how they are read.
#include <wx/string.h>

#include <string>

#include "lists/rules/text_rules.h"

namespace vorlent::app {

inline wxString u8(const char* s) { return wxString::FromUTF8(s); }
inline wxString u8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
inline std::string to_utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The one tag stripper lives with the other row text rules.
using lists::strip_tags;

}  // namespace vorlent::app
