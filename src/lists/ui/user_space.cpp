/*
 * Shows an uploader's space in the shared list: a menu of three choices, then videos, collections,
 * the videos of one collection, or dynamics. The free functions turn a service reply into a
 * ListPage without touching the shell; the methods of UserSpace call them in the fetch step of a
 * PageLoad and update list, mode_data and status in its callbacks. shell_.mode_data is the shared
 * record of where the user is, and its mid, content_type, page and collection keys steer the
 * title, loading more and refreshing. Steps that go one level deeper save the current list to the
 * history before they change results or mode_data.
 */
#include "lists/ui/user_space.h"

#include <ctime>

#include "lists/dynamic_rules.h"
#include "lists/text_rules.h"
#include "lists/ui/list_view.h"
#include "ui/text.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {

constexpr int kVideoPageSize = 20;
constexpr int kCollectionPageSize = 100;

std::string without_prefix(std::string name, std::string_view prefix) {
  // rfind from position 0 can match at the very start only, so the prefix is left alone further
  // inside the name.
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

std::string uname_of(const Json& md) {
  // The placeholder stands in for a missing key, not for a name that is present but empty.
  return md.contains("uname") ? text_at(md, "uname") : std::string("未知用户");
}

size_t video_count(const Shell& shell) {
  size_t n = 0;
  // The comparison adds 1 for a video row and 0 for another kind, so rows of other types do not
  // count towards the totals shown.
  for (const auto& r : shell.results) n += text_at(r, "type") == "video";
  return n;
}

// Empties the list for a page that arrived, with the step's columns.
void replace_rows(Shell& shell, const std::vector<app::ListColumn>& cols) {
  shell.results.clear();
  if (shell.list) shell.list->replace_columns_after_first(cols);
}

// The local time of the Unix epoch, as a later collection page shows a
// video without a time.
std::string epoch_text() {
  std::time_t t = 0;
  std::tm tm{};
  char buf[32];
  // The text depends on the local time zone: at UTC+8 the epoch reads 1970-01-01 08:00. It takes
  // 16 characters, well within the buffer.
  if (!localtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm)) return "-";
  return buf;
}

ResultItem upload_row(const Json& v, const std::string& uname, bool length_only) {
  std::string title = text_at(v, "title");
  std::string author = text_at(v, "author");
  const Json& length = member(v, "length");
  // With length_only the "length" field is used even when it is null; otherwise a null length is
  // replaced by "duration". The first page asks for the fallback, later pages do not.
  Json raw = length_only || !length.is_null() ? length : member(v, "duration");
  return {{"title", title.empty() ? "未知标题" : title},
          {"bvid", text_at(v, "bvid")},
          {"aid", id_of(member(v, "aid")).value_or(0)},
          {"author", author.empty() ? uname : author},
          {"created", int_at(v, "created", 0)},
          {"duration", normalize_duration(raw)},
          {"type", "video"}};
}

// The cells are read back from the finished row, so the placeholder title and the substituted
// author appear in the list as well.
std::vector<std::string> upload_cells(const ResultItem& r) {
  return {text_at(r, "title"), text_at(r, "author"), local_time_text(int_at(r, "created", 0), "%Y-%m-%d %H:%M", "-"),
          duration_text(member(r, "duration"))};
}

}  // namespace

std::string space_title(const std::string& uname, const std::string& content_type) {
  if (content_type == "videos") return uname + "的视频";
  if (content_type == "collections") return uname + "的合集";
  if (content_type == "dynamics") return uname + "的动态";
  // Covers an empty type too, which is the state while the three choices are on screen.
  return uname + "的空间";
}

std::string space_title_of(const Json& md) {
  const Json& in_collection = member(md, "in_collection");
  // The type is tested before the value is taken, so a missing or non-boolean flag counts as not
  // being in a collection. An empty collection title falls through to the title of the space.
  if (in_collection.is_boolean() && in_collection.get<bool>()) {
    std::string title = text_at(md, "collection_title");
    if (!title.empty()) return title;
  }
  return space_title(uname_of(md), text_at(md, "content_type"));
}

// The content_type values are the words that _load_user_content, refresh and space_title compare
// against, so a new choice needs a branch in each of them.
std::vector<ResultItem> user_content_options() {
  return {{{"title", "ta的视频"}, {"type", "user_content_option"}, {"content_type", "videos"}},
          {{"title", "ta的合集"}, {"type", "user_content_option"}, {"content_type", "collections"}},
          {{"title", "ta的动态"}, {"type", "user_content_option"}, {"content_type", "dynamics"}}};
}

// Entries that are not objects are skipped. `length_only` goes to upload_row; `count_fallback`
// decides what a reply without a count reports as its total.
ListPage user_videos_page(const Json& data, const std::string& uname, bool length_only, bool count_fallback) {
  ListPage page;
  const Json& vlist = member(member(data, "list"), "vlist");
  if (vlist.is_array())
    for (const Json& v : vlist) {
      if (!v.is_object()) continue;
      ResultItem row = upload_row(v, uname, length_only);
      std::vector<std::string> cells = upload_cells(row);
      page.rows.push_back({std::move(row), std::move(cells)});
    }
  const Json& count = member(member(data, "page"), "count");
  // Only a missing count is replaced: with 20 rows and no count the total is 20 with the fallback
  // and 0 without it. A count of 0 that was sent stays 0.
  page.info["total"] = count.is_null() && count_fallback ? static_cast<std::int64_t>(page.rows.size())
                                                         : service::as_int(count, 0);
  return page;
}

ListPage user_collections_page(const Json& data) {
  ListPage page;
  const Json& lists = member(data, "items_lists");
  // Handles both kinds of entry, which differ in the id key, the labels and the placeholder name.
  // Seasons are added before series, and that is their order in the list.
  auto add = [&page](const Json& entries, bool season) {
    if (!entries.is_array()) return;
    for (const Json& e : entries) {
      const Json& meta = member(e, "meta");
      std::string name = text_at(meta, "name", season ? "未知合集" : "未知系列");
      name = without_prefix(name, season ? "合集·" : "系列·");
      const char* key = season ? "season_id" : "series_id";
      // The service's own prefix is already cut off, so "合集·A" becomes "[合集] A" and does not name
      // its kind twice.
      ResultItem row = {{"title", (season ? "[合集] " : "[系列] ") + name},
                        {"type", season ? "season" : "series"},
                        {key, int_at(meta, key, 0)},
                        {"total", int_at(meta, "total", 0)},
                        {"collection_type", season ? "season" : "series"}};
      // The two blank cells fill the row up to the first column plus the three that
      // _load_user_collections sets.
      std::vector<std::string> cells{text_at(row, "title"), std::to_string(int_at(row, "total", 0)) + "个视频", "", ""};
      page.rows.push_back({std::move(row), std::move(cells)});
    }
  };
  add(member(lists, "seasons_list"), true);
  add(member(lists, "series_list"), false);
  page.info["empty"] = page.rows.empty();
  return page;
}

// The first page and later pages build different rows. The first keeps statistics, stores the time
// as "pubdate" and shows the date alone; later ones take the author from "owner", store the time
// as "created" and show the time of day too.
ListPage collection_videos_page(const Json& data, const std::string& uname, bool first_page) {
  ListPage page;
  const Json& archives = member(data, "archives");
  // A reply without archives gives an empty page, which loading more takes as the end of the
  // collection.
  if (!archives.is_array()) return page;
  for (const Json& a : archives) {
    if (!a.is_object()) continue;
    ResultItem row;
    std::vector<std::string> cells;
    if (first_page) {
      std::int64_t pubdate = int_at(a, "pubdate", 0);
      // A video without pubdate uses ctime, and one with neither is left out: pubdate 0 with ctime
      // 1700000000 stays and carries the ctime as its pubdate.
      if (pubdate == 0) pubdate = int_at(a, "ctime", 0);
      if (pubdate == 0) continue;
      std::string author = text_at(a, "author");
      const Json& stat = member(a, "stat");
      row = {{"title", text_at(a, "title")},
             {"bvid", text_at(a, "bvid")},
             {"aid", id_of(member(a, "aid")).value_or(0)},
             {"author", author.empty() ? uname : author},
             {"play", int_at(stat, "view", 0)},
             {"danmaku", int_at(stat, "danmaku", 0)},
             {"reply", int_at(stat, "reply", 0)},
             {"like", int_at(stat, "like", 0)},
             {"coin", int_at(stat, "coin", 0)},
             {"favorite", int_at(stat, "favorite", 0)},
             {"pubdate", pubdate},
             {"duration", normalize_duration(member(a, "duration"))},
             {"type", "video"}};
      cells = {text_at(row, "title"), text_at(row, "author"), local_time_text(pubdate, "%Y-%m-%d", "-"),
               duration_text(member(row, "duration"))};
    } else {
      std::string author = text_at(member(a, "owner"), "name");
      std::string title = text_at(a, "title");
      row = {{"title", title.empty() ? "未知标题" : title},
             {"bvid", text_at(a, "bvid")},
             {"aid", id_of(member(a, "aid")).value_or(0)},
             {"author", author.empty() ? uname : author},
             {"created", int_at(a, "pubdate", 0)},
             {"duration", normalize_duration(member(a, "duration"))},
             {"type", "video"}};
      // A video without a time shows the epoch's date.
      std::int64_t created = int_at(row, "created", 0);
      cells = {text_at(row, "title"), text_at(row, "author"), created > 0 ? date_time_text(created) : epoch_text(),
               duration_text(member(row, "duration"))};
    }
    page.rows.push_back({std::move(row), std::move(cells)});
  }
  return page;
}

ListPage user_dynamics_page(const Json& data, const std::string& uname) {
  ListPage page;
  page.info["none"] = !data.is_object() || data.empty();
  // The flag may come as a boolean or as a number: true and 1 mean more, while false, 0 and a
  // missing field mean none.
  page.info["has_more"] = member(data, "has_more").is_boolean() ? member(data, "has_more").get<bool>()
                                                                : service::as_int(member(data, "has_more"), 0) != 0;
  const Json& items = member(data, "items");
  int n = 0;
  if (items.is_array())
    for (const Json& it : items) {
      // Counted before the row is built, so the number is the position in the reply. If the second
      // item yields no row, the third is still passed as 3.
      ++n;
      auto row = user_dynamic_row(it, n, uname);
      if (!row) continue;
      std::vector<std::string> cells{text_at(*row, "title"), text_at(*row, "author"), text_at(*row, "time_str"), "动态"};
      page.rows.push_back({std::move(*row), std::move(cells)});
    }
  return page;
}

UserSpace::UserSpace(Shell& shell) : shell_(shell) {
  // The title is computed from mode_data through this function, so it follows the chosen content
  // and the open collection.
  shell_.modes.add(app::modes::kUserSpace, {.title_of = space_title_of});
}

// Reads the user id out of mode_data. On failure it has already ended the busy state and shown the
// error, so callers just return; `action` is the start of that message.
std::optional<std::int64_t> UserSpace::mid_for(const std::string& action) {
  if (auto mid = id_of(member(shell_.mode_data, "mid"))) return mid;
  shell_.set_busy(false);
  shell_.show_error(u8(action + "失败: 无效的用户ID"), u8("错误"));
  return std::nullopt;
}

void UserSpace::_show_user_content_in_main_list(int idx, const ResultItem* user) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // `user` replaces the row as the source of id and name, while idx still marks the place to come
  // back to. The copy is needed because the results are cleared below.
  const ResultItem row = user ? *user : shell_.results[static_cast<size_t>(idx)];
  Json mid = member(row, "mid");
  // Search rows carry an empty text when the reply had no id, so empty is treated like missing and
  // "uid" is tried.
  if (mid.is_null() || (mid.is_string() && mid.get<std::string>().empty())) mid = member(row, "uid");
  // A user id that came as text is read once, here; what is no id stays as
  // it came and every load of the space refuses it.
  if (auto parsed = id_of(mid)) mid = *parsed;
  // A user row from the search keeps the name in "title"; other rows may have it in "uname".
  std::string uname = text_at(row, "title");
  if (uname.empty()) uname = text_at(row, "uname");
  if (uname.empty()) uname = "未知用户";

  shell_._save_current_to_history_at(idx);
  // shell_.mode still names the list being left, so that mode's own hook adds its extras to the
  // history item just saved. Changing the mode or saving later would attach them wrongly.
  if (const app::ModeEntry* e = shell_.modes.find(shell_.mode); e && e->save_extras)
    e->save_extras(shell_.history_stack.back().mode_data);
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  shell_.mode = app::modes::kUserSpace;
  // A null content_type marks that nothing has been chosen yet; loading more and refresh both stop
  // in that state.
  shell_.mode_data = {{"mid", mid}, {"uname", uname}, {"page", 1}, {"content_type", nullptr}};
  _show_user_content_options(false);
}

// Draws the three choices. With `restore` the rows are already back in shell_.results and just
// need drawing; without it results are emptied and filled anew.
void UserSpace::_show_user_content_options(bool restore) {
  if (!restore) {
    shell_.results.clear();
    if (shell_.mode_data.is_object()) shell_.mode_data.erase("content_type");
  }
  if (shell_.list) shell_.list->replace_columns_after_first(video_columns());
  if (restore) {
    // These rows go to the list control alone, because results already holds them.
    for (const ResultItem& r : shell_.results)
      if (shell_.list) shell_.list->append_row({u8(text_at(r, "title"))});
  } else {
    std::vector<ListRow> rows;
    for (ResultItem& r : user_content_options()) rows.push_back({r, {text_at(r, "title")}});
    append_rows(shell_, rows);
  }
  shell_.set_busy(false, u8(uname_of(shell_.mode_data) + " - 选择要查看的内容"));
  restore_selection(shell_, 0, 0);
}

void UserSpace::_load_user_content(const std::string& content_type) {
  if (shell_.loading) return;
  // Another type than the current one means the user came from the choices, so that list is saved
  // to return to. Loading the same type again adds no second history item.
  if (text_at(shell_.mode_data, "content_type") != content_type)
    shell_._save_current_to_history_at(shell_.list ? shell_.list->selected_index() : -1);
  // Set after the save, so that the saved list keeps its own content_type.
  shell_.mode_data["content_type"] = content_type;
  shell_.mode_data["page"] = 1;
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  const std::string uname = uname_of(shell_.mode_data);
  const char* action = content_type == "videos"        ? "加载用户视频"
                       : content_type == "collections" ? "加载用户合集"
                                                       : "加载用户动态";
  // Results are already empty here, so an id that cannot be read leaves an empty list with the
  // error shown.
  auto mid = mid_for(action);
  if (!mid) return;
  if (content_type == "videos")
    _load_user_videos(*mid, uname, 1);
  else if (content_type == "collections")
    _load_user_collections(*mid, uname, 1);
  else if (content_type == "dynamics")
    _load_user_dynamics(*mid, uname, 1);
}

void UserSpace::_load_user_videos(std::int64_t mid, const std::string& uname, int page) {
  if (shell_.loading) return;
  // Checked again because this method also takes an id directly from its caller, and a refused id
  // must not set the busy state.
  if (mid <= 0) {
    shell_.show_error(u8("加载用户视频失败: 无效的用户ID"), u8("错误"));
    return;
  }
  shell_.set_busy(true, u8("正在加载" + uname + "的视频..."));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [mid, uname, page](service::BiliClient& client) {
    // The last two flags allow "duration" in place of a missing length, and the row count in place
    // of a missing total.
    return user_videos_page(client.get_user_videos(mid, page, kVideoPageSize), uname, false, true);
  };
  load.on_page = [&s](ListPage& p) {
    // The old rows go when the reply has arrived, so a failed request does not remove them here.
    // The columns change at the same moment.
    replace_rows(s, video_columns());
    s.mode_data["total"] = int_at(p.info, "total", 0);
  };
  load.on_done = [&s, uname](const ListPage&) {
    // Reads as shown/total, for example 20/57 after a full first page of 57 uploads.
    s.set_busy(false, u8(space_title(uname, "videos") + " " + std::to_string(s.results.size()) + "/" +
                         std::to_string(int_at(s.mode_data, "total", 0)) + " 个"));
  };
  load.on_error = [&s](const LoadError& e) { show_load_error_box(s, "加载用户视频", e); };
  load_page(shell_, std::move(load));
}

// Shows the first page of a user's dynamics. `page` is not part of the request; it is recorded in
// mode_data.
void UserSpace::_load_user_dynamics(std::int64_t mid, const std::string& uname, int page) {
  if (shell_.loading) return;
  if (mid <= 0) {
    shell_.show_error(u8("加载用户动态失败: 无效的用户ID"), u8("错误"));
    return;
  }
  shell_.set_busy(true, u8("正在加载" + uname + "的动态..."));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [mid, uname](service::BiliClient& client) {
    return user_dynamics_page(client.get_user_dynamics(mid, ""), uname);
  };
  // An empty reply, or one without items, leaves the list as it was.
  auto nothing = [](const ListPage& p) {
    const Json& none = member(p.info, "none");
    return (none.is_boolean() && none.get<bool>()) || p.rows.empty();
  };
  // mode_data is replaced as a whole, not patched, so keys of an earlier view such as
  // in_collection do not survive. With nothing to show it is left untouched along with the list.
  load.on_page = [&s, mid, uname, page, nothing](ListPage& p) {
    if (nothing(p)) return;
    replace_rows(s, {{u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("类型"), 100}});
    s.mode = app::modes::kUserSpace;
    s.mode_data = {{"mid", mid}, {"uname", uname}, {"content_type", "dynamics"}, {"page", page},
                   {"has_more", member(p.info, "has_more")}};
  };
  load.on_done = [&s, uname, nothing](const ListPage& p) {
    // Three endings follow: an empty reply ends quietly, a reply without usable rows brings an
    // information box, and rows bring the count in the status. The busy state ends before the
    // first of them can return.
    s.set_busy(false);
    const Json& none = member(p.info, "none");
    if (none.is_boolean() && none.get<bool>()) return;
    if (nothing(p)) {
      s.show_info(u8("用户 " + uname + " 暂无动态内容"), u8("提示"));
      return;
    }
    const Json& more = member(s.mode_data, "has_more");
    s.set_status(u8(space_title(uname, "dynamics") + " " + std::to_string(s.results.size()) + " 条" +
                    (more.is_boolean() && more.get<bool>() ? " (有更多)" : "")));
  };
  load.on_error = [&s](const LoadError& e) { show_load_error_box(s, "加载用户动态", e); };
  load_page(shell_, std::move(load));
}

// Loads the list of seasons and series. The last three parameters let a caller return to an
// earlier selection and scroll position.
void UserSpace::_load_user_collections(std::int64_t mid, const std::string& uname, int page, int selected_index,
                                       int top_index, bool restore_focus) {
  if (shell_.loading) return;
  shell_.mode = app::modes::kUserSpace;
  // Written before the request, unlike in _load_user_dynamics. Replacing the whole record also
  // drops in_collection, so the title and loading more no longer refer to an open collection.
  shell_.mode_data = {{"mid", mid},
                      {"uname", uname},
                      {"content_type", "collections"},
                      {"page", page},
                      {"selected_index", selected_index},
                      {"top_index", top_index},
                      {"restore_focus", restore_focus}};
  if (mid <= 0) {
    shell_.show_error(u8("加载用户合集失败: 无效的用户ID"), u8("错误"));
    return;
  }
  shell_.set_busy(true, u8("正在加载" + uname + "的合集..."));
  Shell& s = shell_;
  PageLoad load;
  // on_done picks the row itself, so the loader must not select the first one.
  load.select_first = false;
  load.fetch = [mid, page](service::BiliClient& client) {
    return user_collections_page(client.get_user_seasons_series_list(mid, page, 20));
  };
  load.on_page = [&s](ListPage& p) {
    // Without rows the list and its columns stay as they are, and on_done tells the user.
    if (p.rows.empty()) return;
    replace_rows(s, {{wxString(), 200}, {wxString(), 200}, {wxString(), 200}});
  };
  load.on_done = [&s, uname, selected_index, top_index, restore_focus](const ListPage& p) {
    if (p.rows.empty()) {
      s.set_busy(false);
      s.show_info(u8("用户 " + uname + " 暂无合集内容"), u8("提示"));
      return;
    }
    const int rows = static_cast<int>(s.results.size());
    s.set_busy(false, u8(space_title(uname, "collections") + " " + std::to_string(rows) + " 个"));
    // The index was taken from an earlier load and may not fit any more: index 7 with 5 rows falls
    // back to row 0.
    if (restore_focus && selected_index >= 0 && selected_index < rows) {
      restore_selection(s, selected_index, -1);
      // Done after the selection, so that the row that was at the top is brought into view last.
      if (top_index >= 0 && top_index < rows && s.list) s.list->ensure_visible(top_index);
    } else {
      restore_selection(s, 0, -1);
    }
  };
  load.on_error = [&s](const LoadError& e) { show_load_error_box(s, "加载用户合集", e); };
  load_page(shell_, std::move(load));
}

void UserSpace::_load_collection_videos(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size()) || shell_.loading) return;
  // A copy, since the row is needed after the history save and results will be replaced by the
  // videos.
  const ResultItem row = shell_.results[static_cast<size_t>(idx)];
  auto mid = mid_for("加载合集视频");
  if (!mid) return;
  // Comes after the id check, so a refused id leaves no history item, and before mode_data is
  // marked as being in a collection, so that going back finds the list of collections.
  shell_._save_current_to_history_at(idx);
  const bool season = text_at(row, "type") == "season";
  const char* key = season ? "season_id" : "series_id";
  const std::int64_t id = int_at(row, key, 0);
  std::string title = text_at(row, "title");
  if (title.empty()) title = "未知合集";
  // A reference to the live record: keys are added to it and content_type stays, which is why
  // in_collection has to be tested first elsewhere.
  Json& md = shell_.mode_data;
  md["in_collection"] = true;
  md["collection_title"] = title;
  md["collection_type"] = season ? "season" : "series";
  md["collection_page"] = 1;
  // The id is stored under the key of its kind, the same one _load_user_space_more reads when it
  // asks for further pages.
  md[key] = id;
  const std::string uname = uname_of(md);
  shell_.set_busy(true, u8("正在加载" + title + "..."));

  Shell& s = shell_;
  PageLoad load;
  const std::int64_t m = *mid;
  load.fetch = [m, id, season, uname](service::BiliClient& client) {
    Json data = season ? client.get_season_video_list(m, id, 1, kCollectionPageSize)
                       : client.get_series_video_list(m, id, 1, kCollectionPageSize);
    // The last flag selects the row format of the first page.
    return collection_videos_page(data, uname, true);
  };
  load.on_page = [&s](ListPage&) { replace_rows(s, video_columns()); };
  load.on_done = [&s, title](const ListPage&) {
    s.set_busy(false, u8(title + " - " + std::to_string(s.results.size()) + " 个视频"));
  };
  load.on_error = [&s](const LoadError& e) { show_load_error_box(s, "加载合集视频", e); };
  load_page(shell_, std::move(load));
}

// Appends the next page of whatever is open. It does nothing while the choices are shown or a load
// is running.
void UserSpace::_load_user_space_more() {
  const Json& md = shell_.mode_data;
  const std::string content_type = text_at(md, "content_type");
  if (content_type.empty() || shell_.loading) return;
  const std::string uname = uname_of(md);
  Shell& s = shell_;
  const Json& in_collection = member(md, "in_collection");
  // Tested before content_type, because inside a collection that key still describes the list the
  // collection was opened from.
  if (in_collection.is_boolean() && in_collection.get<bool>()) {
    auto mid = id_of(member(md, "mid"));
    if (!mid) return;
    // Whatever is not "series" is taken as a season, so a missing collection_type also asks for a
    // season.
    const bool season = text_at(md, "collection_type") != "series";
    const std::int64_t id = int_at(md, season ? "season_id" : "series_id", 0);
    // The stored number is the last page that brought rows. A missing one counts as 1, so page 2
    // is asked for.
    const int next = static_cast<int>(int_at(md, "collection_page", 1)) + 1;
    const std::string title = text_at(md, "collection_title");
    const std::int64_t m = *mid;
    PageLoad load;
    load.select_first = false;
    load.fetch = [m, id, season, next, uname](service::BiliClient& client) {
      Json data = season ? client.get_season_video_list(m, id, next, kCollectionPageSize)
                         : client.get_series_video_list(m, id, next, kCollectionPageSize);
      return collection_videos_page(data, uname, false);
    };
    load.on_page = [&s, next](ListPage& p) {
      // The number moves on when rows came. After an empty or failed reply the next attempt asks
      // for the same page again.
      if (!p.rows.empty()) s.mode_data["collection_page"] = next;
    };
    load.on_done = [&s, title](const ListPage& p) {
      if (p.rows.empty()) {
        s.set_busy(false, u8(title + " - 已加载全部视频"));
        return;
      }
      s.set_busy(false, u8(title + " - " + std::to_string(video_count(s)) + " 个视频"));
      show_last_row(s);
    };
    // A failure while adding rows goes to the status text, not to an error box, and the rows
    // already shown stay.
    load.on_error = [&s](const LoadError& e) { s.set_busy(false, u8("加载更多合集视频失败: " + e.message)); };
    load_page(shell_, std::move(load));
    return;
  }
  if (content_type == "dynamics") {
    // Dynamics are not paged here: the status says that the first page is all that is shown.
    shell_.set_status(
        u8(space_title(uname, "dynamics") + " " + std::to_string(shell_.results.size()) + " 条 (仅显示第一页)"));
    return;
  }
  if (content_type != "videos") return;
  auto mid = id_of(member(md, "mid"));
  if (!mid) return;
  // A total of 0 means it is unknown, so the early stop below does not apply and the next page is
  // requested.
  const std::int64_t total = int_at(md, "total", 0);
  auto all_loaded = [uname](const Shell& sh, std::int64_t t) {
    return u8(space_title(uname, "videos") + " " + std::to_string(video_count(sh)) + "/" + std::to_string(t) +
              " 个 (已全部加载)");
  };
  // Every upload is shown: nothing more to ask for.
  if (total > 0 && static_cast<std::int64_t>(video_count(shell_)) >= total) {
    shell_.set_status(all_loaded(shell_, total));
    return;
  }
  // One past the last page that brought rows, as with collections.
  const int next = static_cast<int>(int_at(md, "page", 1)) + 1;
  const std::int64_t m = *mid;
  shell_.set_busy(true, u8("正在加载更多视频..."));
  PageLoad load;
  load.select_first = false;
  load.fetch = [m, next, uname](service::BiliClient& client) {
    // The flags differ from those of the first page: the length comes from "length" alone, and a
    // missing count gives 0, not the number of rows on this page.
    return user_videos_page(client.get_user_videos(m, next, kVideoPageSize), uname, true, false);
  };
  load.on_page = [&s, next](ListPage& p) {
    // Each reply renews the total, even an empty one, and on_done reads it from here.
    s.mode_data["total"] = int_at(p.info, "total", 0);
    if (!p.rows.empty()) s.mode_data["page"] = next;
  };
  load.on_done = [&s, uname, all_loaded](const ListPage& p) {
    const std::int64_t t = int_at(s.mode_data, "total", 0);
    if (p.rows.empty()) {
      // An empty page means the end was reached, whatever the total says.
      s.set_busy(false, all_loaded(s, t));
      return;
    }
    s.set_busy(false, u8(space_title(uname, "videos") + " " + std::to_string(video_count(s)) + "/" +
                         std::to_string(t) + " 个"));
    show_last_row(s);
  };
  load.on_error = [&s](const LoadError& e) { s.set_busy(false, u8("加载更多内容失败: " + e.message)); };
  load_page(shell_, std::move(load));
}

// Opens an uploader's videos directly, without the three choices and without saving a history item
// here.
void UserSpace::_show_user_space(std::int64_t mid, const std::string& uname, int page) {
  if (mid <= 0) {
    shell_.show_error(u8("获取UP主视频失败: 无效的用户ID"), u8("错误"));
    return;
  }
  // It does not wait for a running load: that one is dropped.
  shell_.invalidate_list_loads();
  shell_.set_busy(true, u8("正在加载" + uname + "的视频..."));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [mid, uname, page](service::BiliClient& client) {
    ListPage p = user_videos_page(client.get_user_videos(mid, page, kVideoPageSize), uname, false, false);
    for (ListRow& r : p.rows) {
      r.item.erase("duration");
      // Leaves title and author of the four cells; the duration is erased from the item as well,
      // so data and display agree.
      r.cells.resize(2);
    }
    return p;
  };
  load.on_page = [&s, mid, uname](ListPage& p) {
    s.results.clear();
    if (s.list) s.list->clear();
    s.mode = app::modes::kUserSpace;
    // The record is written when the page arrives, so a failed load leaves the earlier mode and
    // its data in force. content_type "videos" is what lets loading more and refresh continue from
    // this list.
    s.mode_data = {{"mid", mid}, {"uname", uname}, {"page", 1}, {"total", int_at(p.info, "total", 0)},
                   {"content_type", "videos"}};
  };
  load.on_done = [&s, uname](const ListPage& p) {
    // An empty type makes space_title return the general title of the space.
    s.set_busy(false, u8(space_title(uname, "") + " - " + std::to_string(p.rows.size()) + "/" +
                         std::to_string(int_at(s.mode_data, "total", 0)) + " 个视频"));
  };
  load.on_error = [&s](const LoadError& e) { show_load_error_box(s, "获取UP主视频", e); };
  load_page(shell_, std::move(load));
}

// Loads the current view again from page 1, choosing by content_type. The choices themselves have
// nothing to reload and bring a hint in the status.
void UserSpace::refresh() {
  const Json& md = shell_.mode_data;
  if (!md.is_object() || md.empty() || member(md, "mid").is_null()) {
    shell_.set_status(u8("UP主信息缺失，无法刷新"));
    return;
  }
  const std::string content_type = text_at(md, "content_type");
  if (content_type.empty()) {
    shell_.set_status(u8("请选择要查看的内容"));
    return;
  }
  const std::string uname = uname_of(md);
  const char* action = content_type == "videos" ? "获取UP主视频" : content_type == "dynamics" ? "加载用户动态" : "加载用户合集";
  auto mid = mid_for(action);
  if (!mid) return;
  if (content_type == "videos")
    _show_user_space(*mid, uname, 1);
  else if (content_type == "dynamics") {
    // _load_user_dynamics and _load_user_collections return at once while a load is running, so
    // that load is dropped first. _show_user_space does this itself.
    shell_.invalidate_list_loads();
    _load_user_dynamics(*mid, uname, 1);
  } else if (content_type == "collections") {
    // Inside a collection too: F5 goes back to the list of collections.
    shell_.invalidate_list_loads();
    _load_user_collections(*mid, uname, 1);
  }
}

}  // namespace vorlent::lists
