/*
 * Parses durations and app URIs, repairs text to valid UTF-8, and makes random ids. Bad input
 * leads to a neutral result, such as 0 or an empty string, and not to an exception. The ids build
 * on each other: app_trace_id joins two results of random_uuid_hex, which starts from random_hex,
 * and the randomness comes from the Runtime passed in.
 */
#include "service/text_parsers.h"

#include <charconv>
#include <cstdio>

namespace vorlent::service {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A field of digits; false when it is empty, has another character or overflows.
bool read_field(std::string_view s, std::int64_t& out) {
  // from_chars would accept a leading minus, so the digit test comes first and keeps results from
  // being negative.
  if (!all_digits(s)) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::int64_t duration_seconds(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    std::int64_t v = 0;
    return read_field(text, v) ? v : 0;
  }
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // More than hours, minutes and seconds is refused. An empty field, as in "1:" or ":30", makes
  // the whole text 0 in the loop below.
  if (fields.size() > 3) return 0;
  std::int64_t total = 0;
  for (auto f : fields) {
    std::int64_t v = 0;
    if (!read_field(f, v)) return 0;
    // Fields come from the service as a few digits; a runaway value is junk.
    if (v > 1'000'000'000 || total > 1'000'000'000) return 0;
    // Each step moves the earlier fields up by a factor of 60: "1:02:03" runs 1, 62, 3723. Fields
    // are not held below 60, so "75:05" is 4505. The limits above keep the product far inside 64
    // bits.
    total = total * 60 + v;
  }
  return total;
}

std::int64_t duration_seconds(const Json& raw) {
  if (raw.is_number()) return as_int(raw);
  if (raw.is_string()) return duration_seconds(std::string_view(raw.get_ref<const std::string&>()));
  return 0;
}

std::string last_showlist(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (std::int64_t id : ids) {
    if (id == 0) continue;
    if (!out.empty()) out += ',';
    out += "av_" + std::to_string(id);
  }
  return out;
}

std::string bvid_from_uri(std::string_view uri) {
  if (uri.find("/video/BV") == std::string_view::npos) return "";
  for (size_t pos = uri.find("BV"); pos != std::string_view::npos; pos = uri.find("BV", pos + 1)) {
    size_t end = pos + 2;
    while (end < uri.size() && is_alnum(uri[end])) ++end;
    // A "BV" with no letter or digit after it is passed over and the search goes on from the next
    // character.
    if (end > pos + 2) return std::string(uri.substr(pos, end - pos));
  }
  return "";
}

std::string minutes_seconds_text(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // Two digits are a minimum: 6000 seconds give "100:00". Negative input was already raised to 0.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

std::string utf8_or_replaced(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // invalid lead.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
      std::uint32_t cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead is kept. A
      // cut-off E2 82 gives two replacement characters.
      ++i;
    }
  }
  return out;
}

std::string random_hex(const Runtime& rt, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<size_t>(digits));
  for (int i = 0; i < digits; ++i) out += kHex[rt.random_u64() % 16];
  return out;
}

std::string random_uuid_hex(const Runtime& rt) {
  std::string hex = random_hex(rt, 32);
  static constexpr char kHex[] = "0123456789abcdef";
  hex[12] = '4';                                   // version 4
  // 8 plus 0 to 3 gives one of 8, 9, a or b, the digits whose top bits are 10.
  hex[16] = kHex[8 + rt.random_u64() % 4];         // variant 10xx
  return hex;
}

std::string app_trace_id(const Runtime& rt) {
  return random_uuid_hex(rt) + ":" + random_uuid_hex(rt) + ":0:0";
}

}  // namespace vorlent::service
