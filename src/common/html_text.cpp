/*
 * Turns HTML character references into UTF-8 text in one pass from left to right. Named references
 * come from a small table, numeric ones are computed and encoded by append_utf8. Decoded text is
 * not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
 */
#include "common/html_text.h"

namespace vorlent {

// The caller must pass a valid code point, as no range is checked here. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decode_html_entities(std::string_view s) {
  static const struct {
    std::string_view name;
    std::string_view text;
  } kNamed[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
                {"nbsp", "\xC2\xA0"}};
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t semi = s.find(';', i + 1);
    // Bounds the body to 9 characters, which still fits "#1114111" and "#x10FFFF", the largest
    // code point in both forms without leading zeros.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    std::string_view body = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (body.size() >= 2 && body[0] == '#') {
      bool hex = body[1] == 'x' || body[1] == 'X';
      std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // Testing before the multiplication keeps the value within 32 bits: at most 0x10FFFF * 16
        // + 15 is ever stored.
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // Surrogates, NUL and values past Unicode stay as written.
      if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        append_utf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& n : kNamed)
        if (body == n.name) {
          out += n.text;
          done = true;
          break;
        }
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the "&" is copied, so a reference starting inside the rejected text is still found:
      // "&&lt;" gives "&<".
      out += s[i++];
    }
  }
  return out;
}

}  // namespace vorlent
