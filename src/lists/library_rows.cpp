/*
 * Turns the service's JSON replies into list rows, each a JSON record paired with the texts of its
 * cells. The builders mostly take one path: find the reply's array, skip entries that are not
 * objects, count the others in `received`, fill a record with defaults, then derive the cells from
 * that record so that the two agree. Nothing is kept between calls: the rows already listed and
 * the feed cursor travel through arguments and results. Whether two rows are the same video is
 * decided by video_ids_of and find_video_row, which folder_later_page uses to drop repeats.
 */
#include "lists/library_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "lists/text_rules.h"
#include "service/network_config.h"

namespace vorlent::lists {

using service::as_int;
using service::int_at;
using service::member;
using service::text_at;

namespace {

// The result refers into the reply or to the static empty array, so callers can loop over it
// without a copy but must keep the reply alive. A missing key or a value of another kind gives
// zero rows instead of an error.
const Json& list_of(const Json& reply, const char* key) {
  const Json& v = member(reply, key);
  static const Json empty = Json::array();
  return v.is_array() ? v : empty;
}

// A text member when it holds text; `def` when it is missing or null.
std::string text_or(const Json& j, const char* key, const char* def) {
  const Json& v = member(j, key);
  if (v.is_null()) return def;
  return service::as_text(v, def);
}

// The date and duration stay numbers in the record and become text only in video_cells: a video of
// 65 seconds is stored as 65 and shown as "1:05".
Json video_row(const Json& entry) {
  Json item = Json::object();
  item["title"] = text_or(entry, "title", "未知标题");
  item["bvid"] = text_at(entry, "bvid");
  item["aid"] = int_at(entry, "aid", 0);
  item["author"] = text_or(member(entry, "owner"), "name", "未知UP主");
  item["pubdate"] = int_at(entry, "pubdate", 0);
  item["duration"] = normalize_duration(member(entry, "duration"));
  return item;
}

std::vector<std::string> video_cells(const Json& item) {
  // With a floor of 0, a missing or zero pubdate shows as "-".
  return {text_at(item, "title"), text_at(item, "author"), date_text(int_at(item, "pubdate", 0), 0),
          duration_text(member(item, "duration"))};
}

}  // namespace

// ---- history, to-view, related ---------------------------------------------

BuiltRows history_rows(const Json& reply, bool with_progress) {
  BuiltRows out;
  // A bare array is taken as the entries themselves; an object must hold them under `list`.
  const Json& entries = reply.is_array() ? reply : list_of(reply, "list");
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    ++out.received;
    const Json& h = member(e, "history");
    const std::string business = text_at(h, "business");
    Json item = Json::object();
    item["title"] = text_or(e, "title", "未知标题");
    // Only videos and episodes are something Enter can play; a room id or an
    // article id taken as an aid would play another video.
    if (business == "archive" || business == "pgc") {
      item["bvid"] = text_at(h, "bvid");
      item["aid"] = int_at(h, "oid", 0);
    } else {
      // Such a record has no bvid, aid or av_id, so video_ids_of gives empty ids for it and
      // find_video_row cannot match it.
      item["business"] = business;
    }
    item["author"] = text_or(e, "author_name", "未知UP主");
    item["view_at"] = int_at(e, "view_at", 0);
    item["duration"] = normalize_duration(member(e, "duration"));
    // The progress is kept in the record only; no cell shows it.
    if (with_progress) item["progress"] = int_at(e, "progress", 0);
    // The cells are read back from `item`, so they have to be built before it is moved into the
    // row.
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "author"),
                                   date_time_text(int_at(item, "view_at", 0)),
                                   duration_text(member(item, "duration"))};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  out.total = out.received;
  return out;
}

// Takes the bare entry array, as toview_entries or page_slice return it, not the whole reply.
// Anything but an array gives no rows and zero counts.
BuiltRows toview_rows(const Json& entries) {
  BuiltRows out;
  if (!entries.is_array()) return out;
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    ++out.received;
    // A pubdate of 0 is treated like a missing one. The entry has been counted by now, so
    // `received` can be larger than the number of rows.
    if (int_at(e, "pubdate", 0) == 0) continue;
    Json item = video_row(e);
    std::vector<std::string> cells = video_cells(item);
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  out.total = out.received;
  return out;
}

Json page_slice(const Json& entries, int page, int page_size) {
  Json out = Json::array();
  // Pages count from 1. A page of 0 would make the offset below negative and wrap to a huge
  // unsigned value.
  if (!entries.is_array() || page < 1 || page_size < 1) return out;
  // The factors are widened before multiplying so that a high page number does not overflow int.
  // Page 3 of 20 covers indexes 40 to 59; with 45 entries the loop stops after index 44, and page
  // 4 is empty.
  const std::size_t from = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(page_size);
  const std::size_t to = from + static_cast<std::size_t>(page_size);
  for (std::size_t i = from; i < to && i < entries.size(); ++i) out.push_back(entries[i]);
  return out;
}

const Json& toview_entries(const Json& reply) { return list_of(reply, "list"); }

std::int64_t toview_total(const Json& reply) {
  const Json& count = member(reply, "count");
  // A count that is present wins over the list's length, even when the two differ.
  if (!count.is_null()) return as_int(count, 0);
  return static_cast<std::int64_t>(toview_entries(reply).size());
}

VideoIds video_ids_of(const Json& row) {
  VideoIds ids;
  ids.bvid = text_at(row, "bvid");
  // Rows of the followed feed carry `av_id`, the rows built here carry `aid`. An `av_id` of 0
  // counts as absent.
  ids.aid = int_at(row, "av_id", 0);
  if (ids.aid == 0) ids.aid = int_at(row, "aid", 0);
  return ids;
}

std::optional<std::size_t> find_video_row(const std::vector<Json>& rows, const VideoIds& ids) {
  if (ids.empty()) return std::nullopt;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    VideoIds r = video_ids_of(rows[i]);
    // One shared id is enough, so a row without a bvid can still match by aid. Empty and zero ids
    // are never compared; otherwise two rows that both lack a bvid would pass for the same video.
    if (!ids.bvid.empty() && r.bvid == ids.bvid) return i;
    if (ids.aid != 0 && r.aid == ids.aid) return i;
  }
  return std::nullopt;
}

// ---- coin and like records ---------------------------------------------------

BuiltRows record_rows(const Json& reply, RecordKind kind) {
  BuiltRows out;
  const Json& records = reply.is_array() ? reply : list_of(reply, "list");
  for (const Json& r : records) {
    if (!r.is_object()) continue;
    ++out.received;
    Json item = Json::object();
    item["type"] = "video";
    item["title"] = text_at(r, "title");
    item["author"] = text_at(member(r, "owner"), "name");
    // Both kinds put their third column under `time`: the coins given, such as "2币", with 1
    // assumed when the field is missing, or the local date of `fav_time`.
    if (kind == RecordKind::Coins)
      item["time"] = std::to_string(int_at(r, "coins", 1)) + "币";
    else
      item["time"] = local_time_text(int_at(r, "fav_time", 0), "%Y-%m-%d", "");
    item["bvid"] = text_at(r, "bvid");
    item["aid"] = int_at(r, "aid", 0);
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "author"), text_at(item, "time")};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  // Real like replies carry no count: the total is then what came.
  const Json& count = member(reply, "count");
  // A count that cannot be read as a number also falls back to the records received.
  out.total = reply.is_array() || count.is_null() ? out.received : as_int(count, out.received);
  return out;
}

// ---- favourite folders ---------------------------------------------------------

BuiltRows folder_rows(const Json& reply) {
  BuiltRows out;
  for (const Json& f : list_of(reply, "list")) {
    if (!f.is_object()) continue;
    ++out.received;
    Json item = Json::object();
    item["type"] = "favorite_folder";
    item["title"] = text_or(f, "title", "未知收藏夹");
    // The folder's full id is `id`; `fid` of the reply is its short form.
    item["fid"] = int_at(f, "id", 0);
    item["media_count"] = int_at(f, "media_count", 0);
    const std::int64_t ctime = int_at(f, "ctime", 0);
    // The raw `ctime` and `attr` stay in the record beside the texts derived from them.
    item["ctime"] = ctime;
    item["time_str"] = ctime != 0 ? local_time_text(ctime, "%Y-%m-%d", "") : "";
    const std::int64_t attr = int_at(f, "attr", 0);
    item["attr"] = attr;
    item["privacy_status"] = attr == 0 ? "公开" : "私密";
    std::vector<std::string> cells{text_at(item, "title"), std::to_string(int_at(item, "media_count", 0)),
                                   text_at(item, "privacy_status"), text_at(item, "time_str")};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  out.total = out.received;
  return out;
}

std::string two_digit_duration(std::int64_t seconds) {
  // A negative value would print a minus sign in the seconds, such as "00:-5". Minutes do not roll
  // over into hours: 3725 gives "62:05".
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

BuiltRows folder_first_page(const Json& reply) {
  BuiltRows out;
  for (const Json& m : list_of(reply, "medias")) {
    if (!m.is_object()) continue;
    ++out.received;
    Json item = Json::object();
    item["type"] = "video";
    item["title"] = text_or(m, "title", "未知标题");
    item["bvid"] = text_at(m, "bvid");
    // The media's `id` is stored as `aid`, the key video_ids_of reads, so later pages can be
    // compared with this row.
    item["aid"] = int_at(m, "id", 0);
    item["author"] = text_or(member(m, "upper"), "name", "未知UP主");
    // `duration` is a text in this record, "01:05" for 65 seconds, while folder_later_page keeps
    // seconds under the same key and puts the text in `duration_str`. The date text differs too:
    // `ctime_str` here, `time_str` there. Code that reads rows of both pages has to accept both
    // forms.
    item["duration"] = two_digit_duration(normalize_duration(member(m, "duration")));
    item["ctime_str"] = local_time_text(int_at(m, "ctime", 0), "%Y-%m-%d", "");
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "author"),
                                   text_at(item, "ctime_str"), text_at(item, "duration")};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  const Json& count = member(reply, "count");
  out.total = !count.is_null() ? as_int(count, 0) : int_at(member(reply, "info"), "media_count", 0);
  return out;
}

BuiltRows folder_later_page(const Json& reply, const std::vector<Json>& listed) {
  BuiltRows out;
  // A copy that grows with each accepted row, so a video repeated within this page is dropped as
  // well as one listed earlier.
  std::vector<Json> seen = listed;
  for (const Json& m : list_of(reply, "medias")) {
    if (!m.is_object()) continue;
    ++out.received;
    VideoIds ids{text_at(m, "bvid"), int_at(m, "id", 0)};
    // The media is already counted in `received`, so a page made up of repeats has no rows but a
    // non-zero count. A media with neither id never counts as a repeat and is kept.
    if (find_video_row(seen, ids)) continue;
    Json item = Json::object();
    item["type"] = "video";
    item["bvid"] = ids.bvid;
    item["aid"] = ids.aid;
    item["title"] = text_at(m, "title");
    item["author"] = text_at(member(m, "upper"), "name");
    item["cover"] = text_at(m, "cover");
    const std::int64_t seconds = normalize_duration(member(m, "duration"));
    item["duration"] = seconds;
    // An unknown duration shows as an empty cell here, where the first page shows "00:00".
    item["duration_str"] = seconds > 0 ? two_digit_duration(seconds) : "";
    const std::int64_t ctime = int_at(m, "ctime", 0);
    item["ctime"] = ctime;
    item["time_str"] = local_time_text(ctime, "%Y-%m-%d", "");
    seen.push_back(item);
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "author"),
                                   text_at(item, "time_str"), text_at(item, "duration_str")};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  // `total` stays 0 on a later page; folder_first_page is the one that reads it.
  return out;
}

bool reply_says_no_more(const Json& reply) {
  const Json& v = member(reply, "has_more");
  // Only a real boolean false says no more. A missing `has_more`, or a number such as 0, gives
  // false here and leaves the question open.
  return v.is_boolean() && !v.get<bool>();
}

// ---- bangumi -------------------------------------------------------------------

std::string bangumi_type_name(int type) {
  // The value 6 has no case of its own and takes the default, like other unlisted values.
  switch (type) {
    case 1: return "番剧";
    case 2: return "电影";
    case 3: return "纪录片";
    case 4: return "国创";
    case 5: return "电视剧";
    case 7: return "综艺";
    default: return "追番";
  }
}

std::string bangumi_score_text(const Json& rating) {
  const double score = service::as_double(member(rating, "score"), 0.0);
  // The negated comparison also catches NaN, which a plain `score <= 0` would let through;
  // infinity is caught by the second test. A missing rating reads as 0 and gives an empty text.
  if (!(score > 0) || !std::isfinite(score)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f分", score);
  return buf;
}

BuiltRows bangumi_rows(const Json& reply) {
  BuiltRows out;
  for (const Json& s : list_of(reply, "list")) {
    if (!s.is_object()) continue;
    ++out.received;
    Json item = Json::object();
    item["type"] = "bangumi";
    item["title"] = text_or(s, "title", "未知番剧");
    item["season_id"] = int_at(s, "season_id", 0);
    item["cover"] = text_at(s, "cover");
    item["badge"] = text_at(s, "badge");
    item["progress"] = text_at(s, "progress");
    item["latest_ep"] = text_at(member(s, "new_ep"), "index_show");
    item["score"] = bangumi_score_text(member(s, "rating"));
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "progress"),
                                   text_at(item, "latest_ep"), text_at(item, "score")};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  // The total comes from the reply, not from the rows, so it can exceed `received`. Without the
  // field it is 0.
  out.total = int_at(reply, "total", 0);
  return out;
}

EpisodeChoice episode_choice(const Json& episode, const std::string& season_title) {
  EpisodeChoice c;
  c.ep_id = int_at(episode, "ep_id", 0);
  // An `ep_id` of 0 means absent, and `id` is tried next.
  if (c.ep_id == 0) c.ep_id = int_at(episode, "id", 0);
  c.cid = int_at(episode, "cid", 0);
  std::string ep_title = text_at(episode, "title");
  // The long title is used only when the short one is empty. A season "A" with episode title "3"
  // gives "A - 3".
  if (ep_title.empty()) ep_title = text_at(episode, "long_title");
  c.title = season_title + " - " + ep_title;
  c.bvid = text_at(episode, "bvid");
  c.aid = int_at(episode, "aid", 0);
  return c;
}

// ---- dynamics ------------------------------------------------------------------

BuiltRow dynamic_first_row(const Json& it) {
  const Json& modules = member(it, "modules");
  const Json& author = member(modules, "module_author");
  const Json& dyn = member(modules, "module_dynamic");
  const Json& major = member(dyn, "major");
  const std::string major_type = text_at(major, "type");
  // Real replies carry the description under module_dynamic.desc (often
  // null) and have no module_desc at all.
  std::string desc = text_at(member(modules, "module_desc"), "text");
  if (desc.empty()) desc = text_at(member(dyn, "desc"), "text");

  // Both stay null unless the matching type fills them, so a non-null `video_info` marks a row
  // that carries a video.
  Json video_info = nullptr;
  Json opus_info = nullptr;
  std::string content;
  if (major_type == "MAJOR_TYPE_ARCHIVE") {
    const Json& arc = member(major, "archive");
    content = "[视频] " + text_at(arc, "title");
    video_info = {{"bvid", text_at(arc, "bvid")}, {"aid", int_at(arc, "aid", 0)}, {"title", text_at(arc, "title")}};
  } else if (major_type == "MAJOR_TYPE_OPUS") {
    const Json& opus = member(major, "opus");
    const std::string text = text_at(member(opus, "summary"), "text");
    const Json& pics = member(opus, "pics");
    // The text is cut before the picture mark is added, so a long text cannot push the mark out;
    // three pictures add " [图片×3]". The uncut text stays in `opus_info`.
    content = shorten(text, 100);
    if (pics.is_array() && !pics.empty()) content += " [图片×" + std::to_string(pics.size()) + "]";
    opus_info = {{"text", text}, {"pics", pics.is_array() ? pics : Json::array()}};
  } else if (major_type == "MAJOR_TYPE_DRAW") {
    const Json& items = member(member(major, "draw"), "items");
    // A draw without an item array counts as 0 pictures.
    content = "[图片×" + std::to_string(items.is_array() ? items.size() : 0) + "]";
  } else if (major_type == "MAJOR_TYPE_ARTICLE") {
    content = "[专栏] " + text_at(member(major, "article"), "title");
  } else if (major_type == "MAJOR_TYPE_FORWARD") {
    content = "[转发动态]";
  }

  const std::string name = text_or(author, "name", "未知用户");
  const std::int64_t pub_ts = int_at(author, "pub_ts", 0);
  const std::string time = pub_ts != 0 ? local_time_text(pub_ts, "%m-%d %H:%M", "") : "";
  // The description wins over the text made from the main content. Only this display text is cut
  // to 150 code points; `desc` goes into the record whole.
  const std::string display = shorten(desc.empty() ? content : desc, 150);

  Json item = Json::object();
  item["type"] = "dynamic";
  item["title"] = name + ": " + display;
  item["author"] = name;
  item["author_mid"] = int_at(author, "mid", 0);
  item["time"] = time;
  item["desc"] = desc;
  item["content"] = content;
  item["video_info"] = video_info;
  item["opus_info"] = opus_info;
  item["dynamic_id"] = text_at(it, "id_str");
  std::vector<std::string> cells{text_at(item, "title"), name, time};
  return {std::move(item), std::move(cells)};
}

BuiltRows dynamic_first_page(const Json& reply) {
  BuiltRows out;
  for (const Json& it : list_of(reply, "items")) {
    if (!it.is_object()) continue;
    ++out.received;
    out.rows.push_back(dynamic_first_row(it));
  }
  out.total = out.received;
  return out;
}

DynamicPage dynamic_later_page(const Json& reply) {
  DynamicPage out;
  std::string last_id;
  for (const Json& it : list_of(reply, "items")) {
    if (!it.is_object()) continue;
    const Json& modules = member(it, "modules");
    const Json& author = member(modules, "module_author");
    // Only module_dynamic.desc is read here, unlike in dynamic_first_row, so an item whose text
    // lies in its main content gets the placeholder below.
    std::string title = cut_code_points(text_at(member(member(modules, "module_dynamic"), "desc"), "text"), 50);
    if (title.empty()) title = "动态";
    const std::string name = text_or(author, "name", "未知用户");
    const std::int64_t pub_ts = int_at(author, "pub_ts", 0);
    // The title has no "name: " prefix and the time stays a number in `pub_ts`; `video_info` and
    // `opus_info` are not set. Readers of feed rows cannot expect the first page's keys here.
    Json item = {{"type", "dynamic"}, {"title", title}, {"dynamic_id", text_at(it, "id_str")},
                 {"author", name}, {"pub_ts", pub_ts}};
    last_id = text_at(it, "id_str");
    out.rows.push_back({std::move(item), {title, name, date_time_text(pub_ts)}});
  }
  // The next cursor is the last item's id; an empty page ends the feed.
  out.next_offset = last_id;
  return out;
}

// ---- articles ------------------------------------------------------------------

BuiltRows article_rows(const Json& reply) {
  BuiltRows out;
  for (const Json& a : list_of(reply, "articles")) {
    if (!a.is_object()) continue;
    ++out.received;
    const Json& stats = member(a, "stats");
    Json item = Json::object();
    item["type"] = "article";
    item["title"] = text_at(a, "title");
    item["author"] = text_or(member(a, "author"), "name", "未知作者");
    item["time"] = local_time_text(int_at(a, "publish_time", 0), "%Y-%m-%d", "");
    item["view"] = int_at(stats, "view", 0);
    item["like"] = int_at(stats, "like", 0);
    // article_page_url accepts this value; the 0 of an article without an id gives no address
    // there.
    item["cvid"] = int_at(a, "id", 0);
    std::vector<std::string> cells{text_at(item, "title"), text_at(item, "author"), text_at(item, "time"),
                                   std::to_string(int_at(item, "view", 0))};
    out.rows.push_back({std::move(item), std::move(cells)});
  }
  // The reply's own count, 0 when missing, and not the number of rows built.
  out.total = int_at(reply, "count", 0);
  return out;
}

std::optional<std::string> article_page_url(const Json& cvid) {
  std::int64_t id = 0;
  if (cvid.is_number_integer()) {
    id = cvid.get<std::int64_t>();
  } else if (cvid.is_string()) {
    const std::string& s = cvid.get_ref<const std::string&>();
    // The empty test is needed because all_of is true for an empty range. With digits only and at
    // most 18 of them the value stays below the 64-bit limit, about 9.22e18, so stoll cannot
    // throw.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    id = std::stoll(s);
  }
  if (id <= 0) return std::nullopt;
  return service::host_url(service::Host::MainSite) + "/read/cv" + std::to_string(id);
}

bool is_network_error_text(const std::string& message) {
  std::string lower = message;
  // The lambda takes unsigned char because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // A plain substring search in the lowered copy: "Connection reset" matches through "connection".
  for (const char* word : {"network", "timeout", "connection", "412", "403", "404"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The dots are added even when nothing was cut: "timeout" becomes "timeout...".
std::string short_error_text(const std::string& message) { return cut_code_points(message, 50) + "..."; }

}  // namespace vorlent::lists
