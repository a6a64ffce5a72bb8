// Reads a message body with simdjson On-Demand: no DOM, one forward pass.
// Stage one (UTF-8, strings, structure indexes) runs on the fastest kernel
// this CPU has, chosen by the library at run time.
#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "live/live_message_fields.h"

namespace vorlent::live::detail {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

constexpr std::string_view kFieldNames[UserInfoUname] = {
    "giftName", "num", "uname", "uid", "price", "total_coin", "message", "background_color"};

// The body being read on this thread. On a broken body simdjson's iterator
// can run past its last token, where the length of a raw token is garbage:
// every raw text is checked to lie inside the body before it is used.
thread_local std::string_view t_body;

bool within_body(std::string_view s) {
  const char* b = t_body.data();
  const char* e = b + t_body.size();
  return s.data() >= b && s.data() <= e && s.size() <= static_cast<std::size_t>(e - s.data());
}

// The member's JSON text as it stands in the body.
error_code raw_of(od::value v, std::string_view& out) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type == od::json_type::object) {
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    if (auto e = o.raw_json().get(out)) return e;
    return within_body(out) ? SUCCESS : simdjson::TAPE_ERROR;
  }
  if (type == od::json_type::array) {
    od::array a;
    if (auto e = v.get_array().get(a)) return e;
    if (auto e = a.raw_json().get(out)) return e;
    return within_body(out) ? SUCCESS : simdjson::TAPE_ERROR;
  }
  out = v.raw_json_token();
  if (!within_body(out)) return simdjson::TAPE_ERROR;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\r' ||
                          out.back() == '\t'))
    out.remove_suffix(1);
  return SUCCESS;
}

// A string value. Without escapes its bytes in the body are the text, so the
// view points there and nothing is copied; otherwise it is unescaped into the
// parser's buffer. An error (not a string) leaves the value unread.
error_code read_text(od::value v, std::string_view& out, bool& in_body) {
  std::string_view raw = v.raw_json_token();
  if (!within_body(raw)) raw = {};
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' ||
                          raw.back() == '\t'))
    raw.remove_suffix(1);
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
      od::raw_json_string ignored;
      if (auto e = v.get_raw_json_string().get(ignored)) return e;
      out = inner;
      in_body = true;
      return SUCCESS;
    }
  }
  in_body = false;
  return v.get_string().get(out);
}

bool is_record_member(std::string_view key) {
  if (key == "user_info") return true;
  for (auto name : kFieldNames)
    if (key == name) return true;
  return false;
}

error_code read_member(std::string_view key, od::value v, std::string_view* fields) {
  if (key == "user_info") {
    od::object info;
    if (v.get_object().get(info) != SUCCESS) return SUCCESS;
    for (auto inner : info) {
      od::field g;
      if (auto e = std::move(inner).get(g)) return e;
      std::string_view k;
      if (auto e = g.unescaped_key().get(k)) return e;
      if (k != "uname") continue;
      if (auto e = raw_of(g.value(), fields[UserInfoUname])) return e;
    }
    return SUCCESS;
  }
  for (int i = 0; i < UserInfoUname; ++i)
    if (key == kFieldNames[i]) return raw_of(v, fields[i]);
  return SUCCESS;
}

error_code read_data(od::object obj, std::string_view* fields) {
  for (auto item : obj) {
    od::field f;
    if (auto e = std::move(item).get(f)) return e;
    std::string_view key;
    if (auto e = f.unescaped_key().get(key)) return e;
    if (!is_record_member(key)) continue;
    if (auto e = read_member(key, f.value(), fields)) return e;
  }
  return SUCCESS;
}

error_code read_info(od::array info, MessageFields& r) {
  int index = 0;
  for (auto item : info) {
    od::value element;
    if (auto e = std::move(item).get(element)) return e;
    if (index == 0) {
      od::array first;
      if (element.get_array().get(first) == SUCCESS) {
        int i = 0;
        for (auto sub : first) {
          od::value x;
          if (auto e = std::move(sub).get(x)) return e;
          if (i++ == 3) {
            if (x.get_int64().get(r.color) == SUCCESS) r.has_color = true;
            break;
          }
        }
      }
    } else if (index == 1) {
      if (read_text(element, r.text, r.text_in_body) == SUCCESS) r.has_text = true;
    } else if (index == 2) {
      od::array sender;
      if (element.get_array().get(sender) == SUCCESS) {
        int i = 0;
        for (auto sub : sender) {
          od::value x;
          if (auto e = std::move(sub).get(x)) return e;
          if (i == 0) {
            if (x.get_int64().get(r.uid) == SUCCESS) r.has_uid = true;
          } else {
            if (read_text(x, r.user, r.user_in_body) == SUCCESS) r.has_user = true;
            break;
          }
          ++i;
        }
      }
    } else {
      break;
    }
    ++index;
  }
  return SUCCESS;
}

bool at_end(od::document& doc) {
  const char* where = nullptr;
  return doc.current_location().get(where) != SUCCESS;
}

// Most of a danmaku's bytes lie inside `info`, past the few elements read
// here. simdjson skips a value token by token through a switch; walking its
// token index with a table of bracket steps takes about half the time. The
// index is reached through simdjson's protected members (the 3.x layout),
// from classes derived for that alone.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3, "the token index layout of simdjson 3");

struct DocumentTokens : od::document {
  static od::json_iterator& of(od::document& doc) { return doc.*(&DocumentTokens::iter); }
};

struct IteratorTokens : od::json_iterator {
  static od::token_position end(const od::json_iterator& it) {
    return (it.*(&IteratorTokens::end_position))();
  }
};

constexpr auto kBracketStep = [] {
  struct Table {
    signed char v[256] = {};
  } t;
  t.v[static_cast<unsigned char>('{')] = t.v[static_cast<unsigned char>('[')] = 1;
  t.v[static_cast<unsigned char>('}')] = t.v[static_cast<unsigned char>(']')] = -1;
  return t;
}();

// The text of the token at `p`, up to the next token, without the whitespace
// between them.
std::string_view token_text(const od::json_iterator& it, od::token_position p) {
  std::string_view s(reinterpret_cast<const char*>(it.peek(p)), it.peek_length(p));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// A JSON integer within 64 bits, as get_int64 takes it.
bool token_int64(std::string_view s, std::int64_t& out) {
  std::size_t i = !s.empty() && s.front() == '-' ? 1 : 0;
  if (i == s.size() || (s[i] == '0' && s.size() > i + 1)) return false;
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// A string token: a view into the body without escapes, else unescaped into
// the parser's string buffer, which has room for every string of the body.
bool token_string(od::parser& parser, od::json_iterator& it, od::token_position p,
                  std::string_view& out, bool& in_body) {
  std::string_view s = token_text(it, p);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  std::string_view inner = s.substr(1, s.size() - 2);
  bool escaped = false;
  for (char c : inner) escaped |= c == '\\';  // short texts: no call to memchr
  if (!escaped) {
    out = inner;
    in_body = true;
    return true;
  }
  od::raw_json_string raw(reinterpret_cast<const std::uint8_t*>(s.data() + 1));
  if (parser.unescape(raw, it.string_buf_loc()).get(out) != SUCCESS) return false;
  in_body = false;
  return true;
}

// The walk over the token index: `end` is one past the last token. Positions
// returned are past what was walked, or null where it is broken.
struct TokenWalk {
  od::parser& parser;
  od::json_iterator& it;
  od::token_position end;

  unsigned char at(od::token_position p) const { return *it.peek(p); }

  // The token that closes `depth` open brackets, counting from `p`.
  od::token_position closing(od::token_position p, std::int64_t depth) const {
    for (; p < end; ++p) {
      depth += kBracketStep.v[at(p)];
      if (depth == 0) return p;
    }
    return nullptr;
  }
  static bool starts_value(unsigned char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
  }
  // Past the value that starts at `p`.
  od::token_position skip(od::token_position p) const {
    if (p >= end || !starts_value(at(p))) return nullptr;
    if (kBracketStep.v[at(p)] == 0) return p + 1;
    od::token_position c = closing(p + 1, 1);
    return c ? c + 1 : nullptr;
  }
  // Walks the array at `p` (known to open with '['), handing each element's
  // first token to `element(index, p)`, which returns past the element, until
  // `last` is passed; the elements after it are only counted.
  template <typename F>
  od::token_position array(od::token_position p, int last, F&& element) const {
    ++p;
    if (p < end && at(p) == ']') return p + 1;
    for (int index = 0; p < end; ++index) {
      if (!starts_value(at(p))) return nullptr;
      if (index > last) {
        od::token_position c = closing(p, 1);
        return c ? c + 1 : nullptr;
      }
      p = element(index, p);
      if (!p || p >= end) return nullptr;
      if (at(p) == ']') return p + 1;
      if (at(p) != ',') return nullptr;  // a missing comma
      ++p;
    }
    return nullptr;
  }

  // The members of an object from `p`, just past its '{' (`opening`) or past
  // one of its values: each a key, a colon and a value whose first token goes
  // to `member(key, p)`, which returns past the value.
  template <typename F>
  od::token_position members(od::token_position p, bool opening, F&& member) const {
    if (opening && p < end && at(p) == '}') return p + 1;
    for (bool first = opening;; first = false) {
      if (!first) {
        if (p >= end) return nullptr;
        if (at(p) == '}') return p + 1;
        if (at(p) != ',') return nullptr;
        ++p;
      }
      if (p + 2 >= end || at(p) != '"' || at(p + 1) != ':' || !starts_value(at(p + 2)))
        return nullptr;
      std::string_view key;
      bool in_body = false;
      if (!token_string(parser, it, p, key, in_body)) return nullptr;  // a broken escape
      p = member(key, p + 2);
      if (!p) return nullptr;
    }
  }

  od::token_position int_element(od::token_position p, bool& has, std::int64_t& out) const {
    has = token_int64(token_text(it, p), out);
    return skip(p);
  }
  od::token_position string_element(od::token_position p, bool& has, std::string_view& out,
                                    bool& in_body) const {
    has = at(p) == '"' && token_string(parser, it, p, out, in_body);
    return skip(p);
  }

  // A danmaku's `info` at `p`, with the results of read_info.
  od::token_position info(od::token_position p, MessageFields& r) const {
    if (at(p) != '[') return skip(p);
    return array(p, 2, [&](int index, od::token_position q) {
      if (index == 0 && at(q) == '[')
        return array(q, 3, [&](int i, od::token_position x) {
          return i == 3 ? int_element(x, r.has_color, r.color) : skip(x);
        });
      if (index == 1) return string_element(q, r.has_text, r.text, r.text_in_body);
      if (index == 2 && at(q) == '[')
        return array(q, 1, [&](int i, od::token_position x) {
          return i == 0 ? int_element(x, r.has_uid, r.uid)
                        : string_element(x, r.has_user, r.user, r.user_in_body);
        });
      return skip(q);
    });
  }
};

// The root object's members after `cmd` (from `p`, just past its value) of a
// danmaku or a kind read no further. True when the root closes at the body's
// last token.
bool read_rest_tokens(od::parser& parser, od::json_iterator& it, od::token_position p,
                      MessageFields& r) {
  const TokenWalk w{parser, it, IteratorTokens::end(it)};
  const bool danmaku = r.cmd == "DANMU_MSG";
  od::token_position past = w.members(p, false, [&](std::string_view key, od::token_position v) {
    return danmaku && key == "info" ? w.info(v, r) : w.skip(v);
  });
  return past == w.end;
}

}  // namespace

bool read_message_fields(const char* data, std::size_t size, std::size_t capacity,
                         MessageFields& r) {
  thread_local od::parser parser;
  t_body = std::string_view(data, size);
  od::document doc;
  if (parser.iterate(data, size, capacity).get(doc)) return false;
  // One forward pass: every top-level member is visited (so the object's own
  // structure is checked), nested values are skipped without recursion
  // unless they hold a field read here. Once `cmd` is known the members left
  // are walked on the token index. Deeper defects surface only when someone
  // builds the DOM of `data`, which has its own nesting limit.
  od::object obj;
  if (doc.get_object().get(obj)) return false;

  auto wants = [&r](std::string_view kind) { return !r.has_cmd || r.cmd == kind; };
  for (auto item : obj) {
    od::field f;
    if (std::move(item).get(f)) return false;
    std::string_view key;
    if (f.unescaped_key().get(key)) return false;
    if (key == "cmd") {
      std::string_view cmd;
      if (f.value().get_string().get(cmd) == SUCCESS) {
        // The reader's string buffer keeps it until the next body.
        r.cmd = cmd;
        r.has_cmd = true;
        // Gifts and super chats have few members worth a token walk; the
        // rest of anything else is walked on the token index.
        od::json_iterator& it = DocumentTokens::of(doc);
        const od::token_position p = it.position();
        if (cmd != "SEND_GIFT" && cmd != "SUPER_CHAT_MESSAGE" && p < IteratorTokens::end(it) &&
            (*it.peek(p) == ',' || *it.peek(p) == '}'))
          return read_rest_tokens(parser, it, p, r);
      }
    } else if (key == "info" && wants("DANMU_MSG")) {
      od::array info;
      if (f.value().get_array().get(info) == SUCCESS && read_info(info, r)) return false;
    } else if (key == "data" && (wants("SEND_GIFT") || wants("SUPER_CHAT_MESSAGE"))) {
      od::object nested;
      if (f.value().get_object().get(nested) == SUCCESS && read_data(nested, r.nested))
        return false;
    } else if ((wants("SEND_GIFT") || wants("SUPER_CHAT_MESSAGE")) && is_record_member(key)) {
      if (read_member(key, f.value(), r.top)) return false;
    }
  }
  return at_end(doc);
}

}  // namespace vorlent::live::detail
