#pragma once
// Titles turned into file names for the downloads.
#include <string>
#include <string_view>

namespace vorlent::download {

// The nine characters < > : " / \ | ? * and control characters become "_";
// the result keeps at most 200 code points and at most 200 bytes of UTF-8,
// cut on a code-point boundary, so the longest work name the downloads add
// still fits a 255-byte file name. No extension is added; empty stays empty.
std::string sanitize_filename(std::string_view filename);

inline constexpr size_t kMaxNameCodePoints = 200;
inline constexpr size_t kMaxNameBytes = 200;

}  // namespace vorlent::download
