/*
 * Turns a title into a file name by copying it one UTF-8 sequence at a time, so that a multi-byte
 * character is replaced, kept or cut as a whole.
 */
#include "download/file_names.h"

namespace vorlent::download {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; 1 for a stray byte,
// which is then kept as one unit.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

}  // namespace

std::string sanitize_filename(std::string_view filename) {
  std::string out;
  out.reserve(filename.size());
  size_t code_points = 0;
  size_t i = 0;
  while (i < filename.size() && code_points < kMaxNameCodePoints) {
    unsigned char c = static_cast<unsigned char>(filename[i]);
    size_t len = sequence_length(c);
    // A sequence cut off by the end of the text shrinks to its first byte, which keeps the reads
    // below in bounds.
    if (i + len > filename.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(filename[i + k]) & 0xC0) != 0x80) len = 1;
    std::string_view unit = filename.substr(i, len);
    std::string piece(unit);
    if (len == 1) {
      switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?':
        case '*':
          piece = "_";
          break;
        default:
          if (c < 0x20 || c == 0x7F) piece = "_";
      }
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(unit[1]) < 0xA0) {
      piece = "_";  // C1 control characters U+0080..U+009F
    }
    // Checked before appending: 66 three-byte characters take 198 bytes, and a 67th would make
    // 201, so the name ends at 66.
    if (out.size() + piece.size() > kMaxNameBytes) break;
    out += piece;
    ++code_points;
    i += len;
  }
  return out;
}

}  // namespace vorlent::download
