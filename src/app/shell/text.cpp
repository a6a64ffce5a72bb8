/*
 * Drops angle-bracket tags from a string; a '<' with no '>' before the next line break stays as
 * ordinary text.
 */
#include "app/shell/text.h"

namespace vorlent::app {

std::string strip_tags(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      size_t end = s.find_first_of(">\n\r", i + 1);
      if (end != std::string::npos && s[end] == '>') {
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace vorlent::app
