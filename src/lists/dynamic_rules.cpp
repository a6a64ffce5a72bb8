/*
 * Turns loosely shaped feed JSON into flat rows for lists. user_dynamic_row() makes a row for a
 * post of one user, with text from found_text() and a video from _extract_video_info();
 * followed_video_row() accepts just items that carry a video, and feed_video_cells() turns rows
 * with its keys into display text. Fields may be missing or of another type, so the helpers answer
 * with an empty string, 0 or nullopt and the callers try the next source in a fixed order.
 * Standard exceptions raised while a row is built end as an error row or as no row.
 */
#include "lists/dynamic_rules.h"

#include <charconv>
#include <exception>

#include "lists/text_rules.h"

namespace vorlent::lists {

using service::Json;
using service::member;
using service::text_at;

namespace {

constexpr std::size_t kTextMax = 50;
constexpr std::string_view kVideoLink = "//www.bilibili.com/video/";
// Old-form cards are JSON inside a text; larger or deeper ones are not read.
constexpr std::size_t kCardMaxBytes = 1 << 20;
constexpr int kCardMaxDepth = 64;

// A value that is not a string counts as empty, which lets callers test for "nothing here" with
// empty() alone.
std::string text_of(const Json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }

std::string desc_text(const Json& m) { return text_of(member(member(m, "desc"), "text")); }

// An empty result tells found_text() to keep looking. The drawing case never gives one: three
// items read "[图片动态] 3张图片", and a missing list counts as 0.
std::string major_text(const Json& major) {
  const std::string type = text_at(major, "type");
  if (type == "MAJOR_TYPE_ARCHIVE") {
    const Json& a = member(major, "archive");
    std::string t = text_of(member(a, "title"));
    return t.empty() ? text_of(member(a, "desc")) : t;
  }
  if (type == "MAJOR_TYPE_DRAW") {
    const Json& items = member(member(major, "draw"), "items");
    return "[图片动态] " + std::to_string(items.is_array() ? items.size() : 0) + "张图片";
  }
  if (type == "MAJOR_TYPE_ARTICLE") return text_of(member(member(major, "article"), "title"));
  if (type == "MAJOR_TYPE_OPUS") return text_of(member(member(member(major, "opus"), "summary"), "text"));
  return {};
}

// The first non-empty text wins, from the most specific place to the least: the post's own words,
// its main content, the extra panels, then whichever module has a text.
std::string found_text(const Json& item) {
  const Json& modules = member(item, "modules");
  const Json& dyn = member(modules, "module_dynamic");
  if (std::string t = desc_text(dyn); !t.empty()) return t;
  if (std::string t = major_text(member(dyn, "major")); !t.empty()) return t;
  const Json& panels = member(member(modules, "module_more"), "panels");
  if (panels.is_array())
    for (const Json& p : panels)
      if (std::string t = desc_text(p); !t.empty()) return t;
  if (modules.is_object())
    for (const auto& [key, m] : modules.items()) {
      if (std::string t = desc_text(m); !t.empty()) return t;
      if (std::string t = text_of(member(m, "text")); !t.empty()) return t;
    }
  return {};
}

// Tests for a prefix. The constant starts at the slashes, so a link with a scheme in front does
// not match here.
bool is_video_link(const std::string& link) { return link.rfind(kVideoLink, 0) == 0; }

// Changes ASCII letters only, so the bytes of UTF-8 text pass through untouched.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An empty bvid or an aid of 0 means that this id is not known; callers make sure at least one is.
Json video_info(std::string bvid, std::int64_t aid) { return {{"bvid", std::move(bvid)}, {"aid", aid}}; }

// A video link decides first, and gives no aid. The ids in the module itself count only when its
// key contains "video" or "arc" in either case, so modules from an array, passed with an empty
// key, can match by link alone.
std::optional<Json> from_module(const std::string& key, const Json& m) {
  for (const Json* link : {&member(m, "jump_url"), &member(member(m, "desc"), "jump_url")}) {
    std::string l = text_of(*link);
    if (!is_video_link(l)) continue;
    if (auto bv = bvid_of_video_link(l)) return video_info(*bv, 0);
  }
  std::string k = lower(key);
  if (k.find("video") != std::string::npos || k.find("arc") != std::string::npos) {
    std::string bvid = text_of(member(m, "bvid"));
    std::int64_t aid = id_of(member(m, "aid")).value_or(0);
    if (!bvid.empty()) return video_info(bvid, aid);
    if (aid != 0) return video_info("", aid);
  }
  return std::nullopt;
}

// Deepest nesting of brackets outside strings, stopping once past `limit`.
bool nesting_within(std::string_view s, int limit) {
  // With a limit of 2, "[{}]" passes and "[[[" fails at the third bracket. Brackets inside strings
  // are text and don't count.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Accepts a card as an object or as JSON text. Size and nesting are checked before the parser sees
// the text, and anything unusable becomes an empty object, which present() rejects.
Json card_of(const Json& raw) {
  if (raw.is_object()) return raw;
  if (!raw.is_string()) return Json::object();
  const std::string& text = raw.get_ref<const std::string&>();
  if (text.size() > kCardMaxBytes || !nesting_within(text, kCardMaxDepth)) return Json::object();
  Json parsed = service::parse_json(text);
  return parsed.is_object() ? parsed : Json::object();
}

// An empty object counts as absent, so that a bare {} doesn't stop the search for a video
// elsewhere.
bool present(const Json& j) { return j.is_object() && !j.empty(); }

std::string name_of(const Json& up, bool with_info) {
  if (!up.is_object()) return "未知UP主";
  for (const char* k : {"name", "uname"})
    if (std::string n = text_at(up, k); !n.empty()) return n;
  if (with_info)
    if (std::string n = text_at(member(up, "info"), "uname"); !n.empty()) return n;
  return "未知UP主";
}

// Falls back to pub_time when pub_ts is missing or 0. A result of 0 means unknown, and the caller
// then picks a substitute.
std::int64_t pub_time_of(const Json& author) {
  std::int64_t t = service::int_at(author, "pub_ts", 0);
  return t != 0 ? t : service::int_at(author, "pub_time", 0);
}

}  // namespace

// The form is "BV" and ten characters of an alphabet without 0, I, O and l, case-sensitive. It
// checks the shape, not whether such a video exists.
bool is_bvid(std::string_view s) {
  static constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  if (s.size() != 12 || s.substr(0, 2) != "BV") return false;
  for (char c : s.substr(2))
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

std::optional<std::string> bvid_of_video_link(std::string_view link) {
  // For "/video/BV1xx411c7mD/?p=2" the query goes first, then the trailing slash, and the last
  // segment BV1xx411c7mD is tested. The order matters: with the query still on, the slash would
  // not be at the end.
  link = link.substr(0, link.find_first_of("?#"));
  while (!link.empty() && link.back() == '/') link.remove_suffix(1);
  std::string_view last = link.substr(link.rfind('/') == std::string_view::npos ? 0 : link.rfind('/') + 1);
  if (!is_bvid(last)) return std::nullopt;
  return std::string(last);
}

// Accepts a positive whole number, as a number or as a string of digits. 0, negatives, fractions,
// "+5" and values beyond 64-bit signed range give nullopt, so callers can use 0 for "none".
std::optional<std::int64_t> id_of(const Json& v) {
  // The unsigned test comes first because is_number_integer() is also true for unsigned values,
  // and one above INT64_MAX would turn negative when read as signed.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u == 0 || u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    return i > 0 ? std::optional<std::int64_t>(i) : std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The digits are already checked, so an error here means overflow; "000" is turned away as zero.
  if (ec != std::errc() || end != s.data() + s.size() || out == 0) return std::nullopt;
  return out;
}

std::string _parse_dynamic_text(const Json& item) {
  try {
    std::string t = found_text(item);
    // Shortening applies to found text only; the bracketed type used in its place is left whole.
    if (!t.empty()) return shorten(t, kTextMax, "...");
    std::string type = text_of(member(item, "type"));
    return "[" + (type.empty() ? std::string("未知动态") : type) + "]";
  } catch (const std::exception& e) {
    return std::string("[解析错误: ") + e.what() + "]";
  }
}

std::optional<Json> _extract_video_info(const Json& modules) {
  try {
    if (modules.is_object()) {
      // The first module that yields a video wins. Only when none does is the archive below
      // consulted.
      for (const auto& [key, m] : modules.items())
        if (auto hit = from_module(key, m)) return hit;
    } else if (modules.is_array()) {
      for (const Json& m : modules)
        if (auto hit = from_module("", m)) return hit;
    }
    // The feeds of today put the video in the main content's archive.
    const Json& a = member(member(member(modules, "module_dynamic"), "major"), "archive");
    if (!a.is_object()) return std::nullopt;
    std::string bvid = text_of(member(a, "bvid"));
    // A bvid of the wrong shape is replaced by the one in the jump link, or by an empty string.
    // The result is still kept if the aid is usable.
    if (!is_bvid(bvid)) bvid = bvid_of_video_link(text_of(member(a, "jump_url"))).value_or("");
    std::int64_t aid = id_of(member(a, "aid")).value_or(0);
    if (bvid.empty() && aid == 0) return std::nullopt;
    return video_info(bvid, aid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Only null modules drop the item. A standard exception gives a row that shows the failure, with n
// in its title to tell which item it was, and without a dynamic_id.
std::optional<Json> user_dynamic_row(const Json& item, int n, const std::string& uname) {
  const Json& modules = member(item, "modules");
  if (modules.is_null()) return std::nullopt;
  try {
    Json row = Json::object();
    row["title"] = _parse_dynamic_text(item);
    row["time_str"] = local_time_text(service::int_at(member(modules, "module_author"), "pub_ts", 0),
                                      "%Y-%m-%d %H:%M", "未知时间");
    row["type"] = "dynamic";
    row["dynamic_id"] = text_at(item, "id_str");
    auto video = _extract_video_info(modules);
    // The key is present even without a video, as null.
    row["video_info"] = video ? *video : Json();
    row["author"] = uname;
    return row;
  } catch (const std::exception& e) {
    return Json{{"title", "[解析错误] 动态 " + std::to_string(n) + ": " + e.what()},
                {"time_str", "未知时间"},
                {"type", "dynamic"},
                {"video_info", nullptr},
                {"author", uname}};
  }
}

// first_page widens what is accepted: modules as an array, an old-form card, the nested uploader
// name, and defaults for date and duration. Later pages read object modules only. An item without
// a video, title or bvid gives nullopt.
std::optional<Json> followed_video_row(const Json& item, bool first_page, std::int64_t now) {
  try {
    const Json& modules = member(item, "modules");
    Json uploader;
    Json video;
    std::int64_t pubdate = 0;
    auto archive_of = [](const Json& major) {
      return text_at(major, "type") == "MAJOR_TYPE_ARCHIVE" ? member(major, "archive") : Json();
    };
    if (modules.is_object()) {
      const Json& profile = member(member(member(modules, "module_dynamic"), "desc"), "user_profile");
      if (first_page && profile.is_object()) uploader = profile;
      const Json& author = member(modules, "module_author");
      // The author module comes second so that it overrides the profile from the description.
      if (author.is_object()) uploader = author;
      video = archive_of(member(member(modules, "module_dynamic"), "major"));
      pubdate = pub_time_of(author);
    } else if (first_page && modules.is_array()) {
      for (const Json& m : modules) {
        const std::string type = text_at(m, "module_type");
        if (type == "MODULE_TYPE_DYNAMIC") {
          const Json& profile = member(member(member(m, "module_dynamic"), "desc"), "user_profile");
          if (profile.is_object()) uploader = profile;
        } else if (type == "MODULE_TYPE_DYNAMIC_MAJOR") {
          Json a = archive_of(member(m, "module_dynamic_major"));
          if (present(a)) {
            video = std::move(a);
            // The first archive ends the scan, so a profile in a module after it is not read.
            break;
          }
        }
      }
    }
    // The card is a last resort, tried only when the modules held no video; its own profile then
    // replaces an uploader found earlier.
    if (first_page && !present(video)) {
      Json card = card_of(member(item, "card"));
      if (present(card)) {
        video = std::move(card);
        const Json& profile = member(member(item, "desc"), "user_profile");
        if (profile.is_object()) uploader = profile;
      }
    }
    if (!present(video)) return std::nullopt;
    // Without a publish time, the first page uses now, while later pages use the video's own
    // pubdate, or 0 if that is missing too.
    if (pubdate == 0) pubdate = first_page ? now : service::int_at(video, "pubdate", 0);
    const std::string title = text_at(video, "title");
    const std::string bvid = text_at(video, "bvid");
    if (title.empty() || bvid.empty()) return std::nullopt;
    // The value keeps its JSON type, so the row may hold text like "3:20" or a number of seconds;
    // feed_video_cells() handles both.
    Json duration = video.contains("duration_text") ? video["duration_text"]
                    : video.contains("duration")    ? video["duration"]
                                                    : Json(first_page ? "0:00" : "");
    return Json{{"title", title},
                {"bvid", bvid},
                {"url", "https://www.bilibili.com/video/" + bvid},
                {"author", name_of(uploader, first_page)},
                {"av_id", id_of(member(video, "aid")).value_or(0)},
                {"pubdate", pubdate},
                {"duration", duration},
                {"type", "video"}};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorlent::lists

namespace vorlent::lists {

// Cells come in the order title, author, date, duration. A date of 0 or one that is not a number
// reads "未知时间".
std::vector<std::string> feed_video_cells(const Json& row) {
  std::string title = text_at(row, "title");
  const Json& pub = member(row, "pubdate");
  std::string date = pub.is_number() && service::as_int(pub, 0) > 0
                         ? local_time_text(service::as_int(pub, 0), "%Y-%m-%d", "未知时间")
                         : "未知时间";
  const Json& d = member(row, "duration");
  // Text is shown as it stands and a positive number is formatted; 0, a negative or another type
  // leaves the cell empty.
  std::string duration = d.is_string()                         ? d.get<std::string>()
                         : d.is_number() && service::as_int(d, 0) > 0 ? duration_text(service::as_int(d, 0))
                                                                      : "";
  return {title.empty() ? "未知标题" : title, text_at(row, "author"), date, duration};
}

}  // namespace vorlent::lists
