#include "platform/ssip.h"

#include <charconv>

namespace vorlent::platform::ssip {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is
// none there (a stray continuation byte, an overlong form, a surrogate, past
// U+10FFFF, cut short); `bad` then gets how many bytes one replacement
// stands for: the sequence's longest well-formed beginning, at least a byte.
std::size_t utf8_length(std::string_view s, std::size_t at, std::size_t* bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= more && at + i < s.size(); ++i) {
    const unsigned char b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) break;
  }
  if (i > more) return more + 1;
  *bad = i;
  return 0;
}

bool parse_number(std::string_view text, std::uint64_t* out) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ReplyReader::feed(std::string_view bytes) {
  if (broken_) return false;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      partial_.append(bytes.substr(start));
      if (partial_.size() > kMaxLine) broken_ = true;
      return !broken_;
    }
    std::string_view piece = bytes.substr(start, nl - start);
    start = nl + 1;
    if (partial_.size() + piece.size() > kMaxLine) return !(broken_ = true);
    if (!partial_.empty()) {
      partial_.append(piece);
      std::string whole = std::move(partial_);
      partial_.clear();
      if (!line(whole)) return !(broken_ = true);
    } else if (!line(piece)) {
      return !(broken_ = true);
    }
  }
  return true;
}

bool ReplyReader::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // "DDD-more" or "DDD last": three digits and a separator.
  if (text.size() < 4 || (text[3] != '-' && text[3] != ' ')) return false;
  for (int i = 0; i < 3; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const int code = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
  if (building_.lines.empty()) {
    building_.code = code;
  } else if (code != building_.code) {
    return false;
  }
  if (building_.lines.size() >= kMaxReplyLines) return false;
  building_.lines.emplace_back(text.substr(4));
  if (text[3] == ' ') {
    // Taken replies are let go before the list grows again.
    if (taken_ == done_.size()) {
      done_.clear();
      taken_ = 0;
    }
    if (done_.size() - taken_ >= kMaxReplyLines) return false;
    done_.push_back(std::move(building_));
    building_ = Reply{};
  }
  return true;
}

std::optional<Reply> ReplyReader::take() {
  if (taken_ >= done_.size()) return std::nullopt;
  return std::move(done_[taken_++]);
}

std::optional<Event> event_of(const Reply& reply) {
  if (!reply.event() || reply.lines.size() < 3) return std::nullopt;
  Event e;
  if (!parse_number(reply.lines[0], &e.message)) return std::nullopt;
  switch (reply.code) {
    case 701: e.type = Event::Type::begun; break;
    case 702: e.type = Event::Type::ended; break;
    case 703: e.type = Event::Type::cancelled; break;
    default: e.type = Event::Type::other; break;
  }
  return e;
}

std::optional<std::uint64_t> message_id(const Reply& reply) {
  std::uint64_t id = 0;
  if (reply.code != 225 || reply.lines.size() < 2 || !parse_number(reply.lines[0], &id) || id == 0)
    return std::nullopt;
  return id;
}

std::string speak_block(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == '\n') {
      out += "\r\n";
      line_start = true;
      ++i;
      continue;
    }
    if (line_start && c == '.') out += '.';
    line_start = false;
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += (b < 0x20 || b == 0x7F) ? ' ' : c;
      ++i;
      continue;
    }
    std::size_t bad = 0;
    if (const std::size_t n = utf8_length(text, i, &bad)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += bad;
    }
  }
  if (!line_start || out.empty()) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace vorlent::platform::ssip
