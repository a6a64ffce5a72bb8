#pragma once
// Literal texts are UTF-8; the C locale that tests run under must never
// decide how they are read.
#include <wx/string.h>

#include <string>

namespace vorlent::ui {

inline wxString u8(const char* s) { return wxString::FromUTF8(s); }
inline wxString u8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
inline std::string to_utf8(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace vorlent::ui
