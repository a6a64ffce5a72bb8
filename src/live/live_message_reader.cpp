// Reads a message body with simdjson On-Demand: no DOM, one forward pass.
// Stage one (UTF-8, strings, structure indexes) runs on the fastest kernel
// this CPU has, chosen by the library at run time.
#include <simdjson.h>

#include <string_view>

#include "live/live_message_fields.h"

namespace vorlent::live::detail {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

constexpr std::string_view kFieldNames[UserInfoUname] = {
    "giftName", "num", "uname", "uid", "price", "total_coin", "message", "background_color"};

// The member's JSON text as it stands in the body.
error_code raw_of(od::value v, std::string_view& out) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type == od::json_type::object) {
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    return o.raw_json().get(out);
  }
  if (type == od::json_type::array) {
    od::array a;
    if (auto e = v.get_array().get(a)) return e;
    return a.raw_json().get(out);
  }
  out = v.raw_json_token();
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

}  // namespace

bool read_message_fields(const char* data, std::size_t size, std::size_t capacity,
                         MessageFields& r) {
  thread_local od::parser parser;
  od::document doc;
  if (parser.iterate(data, size, capacity).get(doc)) return false;
  // One forward pass: every top-level member is visited (so the object's own
  // structure is checked), nested values are skipped without recursion
  // unless they hold a field read here. Deeper defects surface only when
  // someone builds the DOM of `data`, which has its own nesting limit.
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
