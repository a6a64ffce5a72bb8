/*
 * Converts parameter values to text, encodes and decodes them for queries and forms, and looks up
 * and merges header lists. encode does the escaping for percent_encode, form_encode and
 * encode_query, which differ only in how a space is written. The functions hold no state and work
 * on their arguments alone.
 */
#include "service/params.h"

#include <cctype>

namespace vorlent::service {

std::string param_text(const Json& value) {
  if (value.is_null()) return {};
  // A string is returned raw; dump() below would put JSON quotes around it.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  return value.dump();
}

namespace {
bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~';
}

std::string encode(std::string_view text, bool plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // The range test comes first because isalnum depends on the locale and could accept a byte
    // above 0x7F. Each byte of a multi-byte character is escaped alone: C3 A9 becomes "%C3%A9".
    if (c < 0x80 && unreserved(c)) {
      out += static_cast<char>(c);
    } else if (plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, false); }
std::string form_encode(std::string_view text) { return encode(text, true); }

std::string encode_query(const Params& params, bool space_as_plus) {
  std::string out;
  for (const auto& [key, value] : params) {
    // An empty output can only mean the first pair, since each pair writes at least its "=". {a:
    // 1, b: "x y"} gives "a=1&b=x+y", or "a=1&b=x%20y" without the plus form.
    if (!out.empty()) out += '&';
    out += encode(key, space_as_plus);
    out += '=';
    out += encode(param_text(value), space_as_plus);
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Needs two characters after the "%", so "100%" keeps its sign. The output is not scanned
    // again: "%2541" gives "%41", and "%2B" gives a plus even when plus means space.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

bool header_name_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (header_name_equal(k, name)) return &v;
  return nullptr;
}

Headers merge_headers(const Headers& defaults, const Headers& overrides) {
  Headers out;
  // Remaining defaults come first in their order, then all overrides, repeated names included. An
  // override with an empty value still displaces its default.
  for (const auto& d : defaults)
    if (!find_header(overrides, d.first)) out.push_back(d);
  for (const auto& o : overrides) out.push_back(o);
  return out;
}

}  // namespace vorlent::service
