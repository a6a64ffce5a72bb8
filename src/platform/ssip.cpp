/*
 * Turns the bytes the speech service sends into whole replies, reads events and message ids out of
 * them, and builds the data block for a text to be spoken. feed() cuts the stream at line ends,
 * line() gathers lines of one code into building_, and take() hands finished replies out in order.
 * Once a line breaks the form or a bound, broken_ stays set and feed() takes nothing more.
 */
#include "platform/ssip.h"

#include <charconv>

#include "common/utf8.h"

namespace vorlent::platform::ssip {

namespace {

bool parse_number(std::string_view text, std::uint64_t* out) {
  if (text.empty()) return false;
  // The whole text must be digits: "21" gives 21, while "21x", "-1" or a number past 64 bits is
  // refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ReplyReader::feed(std::string_view bytes) {
  if (broken_) return false;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      // The rest waits for the next feed(): "225 O" and then "K\r\n" make one line, "225 OK". The
      // length is checked here too, or a line without an end would grow without limit.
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
  // No lines yet means this line opens a reply and sets its code; the ones after it must repeat
  // that code.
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
    // The bound on lines serves here for replies too: at most 32 may wait untaken.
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
  // An event has at least three lines, the message's id first, as in "701-21", "701-3", "701
  // BEGIN".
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

std::string speak_block(std::string_view raw) {
  const std::string text = repaired_utf8(raw);
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
      line_start = true;
      continue;
    }
    // ".a" becomes "..a"; otherwise a line of one dot would close the block early. A dropped CR
    // leaves line_start as it is, so a dot after it is doubled too.
    if (line_start && c == '.') out += '.';
    line_start = false;
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b == 0x7F) ? ' ' : c;
  }
  // The closing dot needs a line of its own, so an unfinished last line is ended first. An empty
  // text becomes one empty line and the dot.
  if (!line_start || out.empty()) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace vorlent::platform::ssip
