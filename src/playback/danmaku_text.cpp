#include "playback/danmaku_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vorlent::playback {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool is_blank(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Field texts may carry blanks and a leading plus, which the service never
// sends but other tools do.
std::string_view number_text(std::string_view field) {
  auto t = strip_blanks(field);
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  return t;
}
}  // namespace

char32_t decode_code_point(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return kReplacement;
  }
  if (pos + need >= text.size()) return kReplacement;
  for (std::size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacement;
  length = need + 1;
  return cp;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len, ++n)
    decode_code_point(text, pos, len);
  return n;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t len = 0; pos < text.size() && count > 0; pos += len, --count)
    decode_code_point(text, pos, len);
  return text.substr(0, pos);
}

namespace {
// Whether the code point at `pos` is a blank; ASCII needs no decoding.
bool blank_at(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    len = 1;
    return is_blank(b);
  }
  return is_blank(decode_code_point(text, pos, len));
}
}  // namespace

std::string_view strip_blanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len = 0;
  while (begin < text.size() && blank_at(text, begin, len)) begin += len;
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size(); pos += len) {
    if (!blank_at(text, pos, len)) end = pos + len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_fields(std::string_view p) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    auto comma = p.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(p.substr(start));
      return fields;
    }
    fields.push_back(p.substr(start, comma - start));
    start = comma + 1;
  }
}

std::optional<double> read_time_field(std::string_view field) {
  auto t = number_text(field);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // "inf" and "nan" parse as numbers but are no point in a video.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) || value < 0 ||
      value > kLatestDanmakuTime)
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_whole_field(std::string_view field) {
  auto t = number_text(field);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

namespace {

bool is_name_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == ':';
}

// Whether some `d` element may hold markup (a child, a comment, CDATA), or
// the document is cut short. Only then can white space between nodes be the
// first text of a comment or change the parser's message, so only then must
// it be kept. Errs towards yes: a false yes costs a little memory.
bool may_have_markup_in_a_comment(std::string_view xml) {
  constexpr auto npos = std::string_view::npos;
  // A document cut short fails with a message of its own in either parse;
  // keep it the one it always was.
  const std::size_t last = xml.find_last_not_of(" \t\r\n");
  if (last == npos || xml[last] != '>') return true;
  for (std::size_t at = xml.find("<d"); at != npos; at = xml.find("<d", at + 2)) {
    std::size_t i = at + 2;
    if (i < xml.size() && is_name_byte(xml[i])) continue;  // a longer name
    // The end of the start tag; a quoted value may hold '>'.
    char quote = 0;
    for (; i < xml.size(); ++i) {
      const char ch = xml[i];
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '>') {
        break;
      }
    }
    if (i >= xml.size()) return true;
    if (xml[i - 1] == '/') continue;  // an empty element
    const std::size_t next = xml.find('<', i + 1);
    if (next == npos || xml.compare(next, 3, "</d") != 0) return true;
  }
  return false;
}

// Text is embedded in its element (one node less per comment). Blank text is
// kept so that a comment of blanks counts as present, as it does for other
// readers of the format; white space between elements is dropped where that
// cannot change a comment's text.
unsigned danmaku_parse_options(std::string_view xml) {
  return pugi::parse_default | pugi::parse_embed_pcdata |
         (may_have_markup_in_a_comment(xml) ? pugi::parse_ws_pcdata : pugi::parse_ws_pcdata_single);
}

}  // namespace

pugi::xml_parse_result load_danmaku_document(pugi::xml_document& doc, std::string_view xml) {
  return doc.load_buffer(xml.data(), xml.size(), danmaku_parse_options(xml), pugi::encoding_utf8);
}

std::optional<DanmakuEntry> read_danmaku_entry(pugi::xml_node d) {
  return read_danmaku_fields(d.text().get(), d.attribute("p").value());
}

std::optional<DanmakuEntry> read_danmaku_fields(std::string_view text, std::string_view p) {
  if (text.empty() || p.empty()) return std::nullopt;
  // Only the first four fields are read; the rest need only be there.
  std::string_view head[4];
  std::size_t fields = 0;
  for (std::size_t start = 0;;) {
    const std::size_t comma = p.find(',', start);
    if (fields < 4) head[fields] = p.substr(start, comma == std::string_view::npos ? comma : comma - start);
    ++fields;
    if (comma == std::string_view::npos || fields == kMinimumDanmakuFields) break;
    start = comma + 1;
  }
  if (fields < kMinimumDanmakuFields) return std::nullopt;
  auto time = read_time_field(head[0]);
  auto mode = read_whole_field(head[1]);
  auto color = read_whole_field(head[3]);
  if (!time || !mode || !color) return std::nullopt;
  return DanmakuEntry{*time, *mode, read_whole_field(head[2]), *color, strip_blanks(text)};
}

std::size_t count_danmaku_elements(const pugi::xml_document& doc) {
  std::size_t n = 0;
  for (pugi::xml_node d : doc.document_element().children("d")) {
    (void)d;
    ++n;
  }
  return n;
}

std::vector<DanmakuEntry> danmaku_entries(const pugi::xml_document& doc) {
  std::vector<DanmakuEntry> out;
  out.reserve(count_danmaku_elements(doc));
  for (pugi::xml_node d : doc.document_element().children("d"))
    if (auto entry = read_danmaku_entry(d)) out.push_back(*entry);
  return out;
}

}  // namespace vorlent::playback

namespace vorlent::playback {

namespace {

bool is_plain_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_plain_name_char(char c) {
  return is_plain_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

struct NamedReference {
  std::string_view name;
  char value;
};
constexpr NamedReference kNamedReferences[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};

// The length of the named reference at the start of `rest`, 0 when there is
// none; `value` is set to the character it stands for.
std::size_t named_reference(std::string_view rest, char& value) {
  for (const auto& r : kNamedReferences)
    if (rest.substr(0, r.name.size()) == r.name) {
      value = r.value;
      return r.name.size();
    }
  return 0;
}

// Whether every '&' in the text starts a named reference.
bool plain_references(std::string_view text) {
  char value = 0;
  for (auto amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1))
    if (named_reference(text.substr(amp), value) == 0) return false;
  return true;
}

// The text with its named references replaced; false on any other '&'.
bool decode_named_references(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    char value = 0;
    const std::size_t n = named_reference(text.substr(i), value);
    if (n == 0) return false;
    out.push_back(value);
    i += n;
  }
  return true;
}

// A start tag: `<name` then ` name="value"` pairs, then `>` or `/>`.
struct PlainTag {
  std::string_view name;
  std::string_view p;  // the first p, raw
  bool has_p = false;
  bool empty = false;
};

class PlainScanner {
 public:
  explicit PlainScanner(std::string_view xml) : s_(xml.data()), end_(xml.data() + xml.size()) {}

  bool at_end() const { return s_ == end_; }
  bool starts(std::string_view t) const {
    return static_cast<std::size_t>(end_ - s_) >= t.size() &&
           std::string_view(s_, t.size()) == t;
  }
  void skip(std::size_t n) { s_ += n; }
  void skip_blanks() {
    while (s_ != end_ && (*s_ == ' ' || *s_ == '\t' || *s_ == '\n')) ++s_;
  }

  // "<?xml " up to "?>", holding no markup.
  bool declaration() {
    skip(6);
    while (s_ != end_ && *s_ != '?' && *s_ != '<' && *s_ != '>') ++s_;
    if (!starts("?>")) return false;
    skip(2);
    return true;
  }

  bool tag(PlainTag& t) {
    if (s_ == end_ || *s_ != '<') return false;
    ++s_;
    if (!name(t.name)) return false;
    t.has_p = false;
    while (s_ != end_ && *s_ == ' ') {
      ++s_;
      std::string_view attribute;
      if (!name(attribute) || !starts("=\"")) return false;
      skip(2);
      const char* value = s_;
      const void* quote = std::memchr(s_, '"', static_cast<std::size_t>(end_ - s_));
      if (!quote) return false;
      s_ = static_cast<const char*>(quote);
      const std::string_view v(value, static_cast<std::size_t>(s_ - value));
      ++s_;
      // Blanks in a value other than the space are normalised by the parser.
      bool references = false;
      for (const char c : v) {
        if (c == '<' || c == '\t' || c == '\n') return false;
        references |= c == '&';
      }
      if (references && !plain_references(v)) return false;
      if (attribute == "p" && !t.has_p) {
        t.p = v;
        t.has_p = true;
      }
    }
    if (starts(">")) {
      skip(1);
      t.empty = false;
      return true;
    }
    if (starts("/>")) {
      skip(2);
      t.empty = true;
      return true;
    }
    return false;
  }

  // The text up to the next '<', which must close the element `name`.
  bool text_then_end(std::string_view element, std::string_view& text) {
    const void* lt = std::memchr(s_, '<', static_cast<std::size_t>(end_ - s_));
    if (!lt) return false;
    text = std::string_view(s_, static_cast<std::size_t>(static_cast<const char*>(lt) - s_));
    s_ = static_cast<const char*>(lt);
    return end_tag(element);
  }

  bool end_tag(std::string_view element) {
    if (!starts("</")) return false;
    skip(2);
    if (!starts(element)) return false;
    skip(element.size());
    if (!starts(">")) return false;
    skip(1);
    return true;
  }

 private:
  bool name(std::string_view& out) {
    const char* start = s_;
    if (s_ == end_ || !is_plain_name_start(*s_)) return false;
    while (s_ != end_ && is_plain_name_char(*s_)) ++s_;
    out = std::string_view(start, static_cast<std::size_t>(s_ - start));
    return true;
  }

  const char* s_;
  const char* end_;
};

}  // namespace

bool scan_plain_danmaku(std::string_view xml, std::deque<std::string>& decoded,
                        PlainDanmakuVisitor& visitor) {
  // The parser reads a NUL as the end and rewrites line ends.
  if (xml.find('\0') != std::string_view::npos || xml.find('\r') != std::string_view::npos)
    return false;
  PlainScanner in(xml);
  if (in.starts("<?xml ") && !in.declaration()) return false;
  in.skip_blanks();
  PlainTag root;
  if (!in.tag(root)) return false;
  if (!root.empty) {
    for (;;) {
      in.skip_blanks();
      if (in.starts("</")) {
        if (!in.end_tag(root.name)) return false;
        break;
      }
      PlainTag child;
      if (!in.tag(child)) return false;
      std::string_view text;
      if (!child.empty && !in.text_then_end(child.name, text)) return false;
      const bool text_refs = text.find('&') != std::string_view::npos;
      if (text_refs && !plain_references(text)) return false;
      if (child.name != "d" || !child.has_p) continue;
      std::string_view p = child.p;
      if (text_refs) {
        if (!decode_named_references(text, decoded.emplace_back())) return false;
        text = decoded.back();
      }
      if (p.find('&') != std::string_view::npos) {
        if (!decode_named_references(p, decoded.emplace_back())) return false;
        p = decoded.back();
      }
      visitor.on_danmaku(text, p);
    }
  }
  in.skip_blanks();
  return in.at_end();
}

}  // namespace vorlent::playback
