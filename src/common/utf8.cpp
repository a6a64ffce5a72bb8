/*
 * Checks and repairs UTF-8 with one shared decoder step. Both loops advance by the length that
 * utf8_sequence_length returns; on a fault the repair skips the count given in bad, which is at
 * least 1, so it always moves on.
 */
#include "common/utf8.h"

namespace vorlent {

// Needs at to be below s.size(). Returns the length of the valid sequence there, or 0 with the
// number of bytes to skip in bad.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at, std::size_t* bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    // Stray continuation bytes, C0 and C1, which could only start overlong forms, and F5 upwards
    // end here.
    if (bad) *bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= more && at + i < s.size(); ++i) {
    const unsigned char b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) break;
  }
  if (i > more) return more + 1;
  // In E2 82 41 the third byte breaks the sequence at i = 2, so two bytes become one U+FFFD and
  // the "A" is kept. A sequence cut off by the end of the text is counted the same way.
  if (bad) *bad = i;
  return 0;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repaired_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 0;
    if (const std::size_t n = utf8_sequence_length(s, i, &bad)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += bad;
    }
  }
  return out;
}

}  // namespace vorlent
