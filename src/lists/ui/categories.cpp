/*
 * Browses a tree of categories and pages through the videos of one. _handle_category_selection
 * routes a chosen row to a feed callback, to its child categories or to _load_category_videos. A
 * video page is fetched and turned into rows by category_video_page, then
 * _update_category_videos_display records page, total and has_next in mode_data, which
 * _load_category_videos_more reads to decide on the next page. Saved states carry the same
 * mode_data, so _restore_category_display can rebuild either kind of list without fetching. Titles
 * and restoring tell the category levels apart by parent_tid, where null means the top.
 */
#include "lists/ui/categories.h"

#include <wx/stattext.h>

#include <cstdio>

#include "common/log.h"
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

constexpr const char* kCategoriesTitle = "分类列表";
constexpr const char* kSubcategoriesTitle = "子分类列表";

std::string name_or_unknown(const std::string& name) { return name.empty() ? "未知分类" : name; }

// The top level, or the subcategories of the parent `mode_data` names.
std::string category_level_title(const Json& md) {
  const Json& parent = member(md, "parent_tid");
  if (parent.is_null()) return kCategoriesTitle;
  const Category* c = find_category(service::as_int(parent, 0));
  return name_or_unknown(c ? c->name : "") + " " + kSubcategoriesTitle;
}

void set_label(Shell& shell, const wxString& text) {
  if (shell.list_label) shell.list_label->SetLabel(text);
}

// With page 2 and total 45 of a category "X" this reads "X - 第2页 (共45个视频)".
std::string page_status(const Json& md) {
  return text_at(md, "category_name") + " - 第" + std::to_string(int_at(md, "page", 1)) + "页 (共" +
         std::to_string(int_at(md, "total", 0)) + "个视频)";
}

bool is_category_row(const ResultItem& r) { return text_at(r, "item_type") == "category"; }

}  // namespace

// The optional keys are left out when unset; readers such as _handle_category_selection then get
// an empty text and treat the row as an ordinary category.
ResultItem category_row(const Category& c) {
  ResultItem row = {{"title", c.name}, {"tid", c.tid}, {"has_children", c.has_children}, {"item_type", "category"}};
  if (c.special_type) row["special_type"] = c.special_type;
  if (c.parent_tid) row["parent_tid"] = *c.parent_tid;
  return row;
}

// Reduces two reply shapes to one row form. Seasons get pubdate and duration 0, which the cells
// show as "未知时间" and "--:--". Entries that are not objects are skipped and not counted.
ListPage category_video_page(const Json& reply, bool season_index, int page_size) {
  ListPage page;
  auto add = [&page](ResultItem item) {
    std::vector<std::string> cells = category_video_cells(item);
    page.rows.push_back({std::move(item), std::move(cells)});
  };
  if (season_index) {
    const Json& list = member(reply, "list");
    size_t n = 0;
    if (list.is_array())
      for (const Json& e : list) {
        if (!e.is_object()) continue;
        ++n;
        std::int64_t season_id = int_at(e, "season_id", 0);
        add({{"title", text_at(e, "title")},
             {"bvid", "ss" + std::to_string(season_id)},
             {"author", text_at(e, "subTitle")},
             {"owner", Json::object()},
             {"pubdate", 0},
             {"duration", 0},
             {"type", "pgc"},
             {"item_type", "pgc"},
             {"season_id", season_id},
             {"link", text_at(e, "link")}});
      }
    const Json& has_next = member(reply, "has_next");
    // Without has_next in the reply, a full page is taken to mean more: with page_size 30, 30
    // entries give 1 and 12 give 0. A value in the reply is reduced to 1 or 0.
    page.info["has_next"] = has_next.is_null() ? (n >= static_cast<size_t>(page_size) ? 1 : 0)
                                               : (service::as_int(has_next, 0) != 0 ? 1 : 0);
    page.info["total"] = int_at(reply, "total", 0);
    return page;
  }
  // The payload may sit directly in the reply or under "data"; the wrapper is opened only when
  // neither expected key is at the top.
  const Json* body = &reply;
  if (!reply.contains("archives") && !reply.contains("page") && member(reply, "data").is_object())
    body = &reply["data"];
  const Json& archives = member(*body, "archives");
  const Json& pager = member(*body, "page");
  const Json* entries = &archives;
  bool fallback = false;
  // With neither archives nor a pager, the entries are the reply itself when it is an array, else
  // its "list".
  if (!archives.is_array() && !pager.is_object()) {
    fallback = true;
    entries = reply.is_array() ? &reply : &member(*body, "list");
  }
  size_t n = 0;
  if (entries->is_array())
    for (const Json& a : *entries) {
      if (!a.is_object()) continue;
      ++n;
      const Json& owner = member(a, "owner");
      add({{"title", text_at(a, "title")},
           {"bvid", text_at(a, "bvid")},
           {"author", text_at(owner, "name")},
           {"owner", owner.is_null() ? Json::object() : owner},
           {"pubdate", int_at(a, "pubdate", 0)},
           {"duration", normalize_duration(member(a, "duration"))},
           {"type", "video"},
           {"item_type", "video"},
           {"season_id", nullptr},
           {"link", nullptr}});
    }
  // The pager's count wins over its total, and the entries of this page stand in when it has
  // neither. In the fallback, 30 entries give a total of 30, so load-more finds the list complete
  // after page one.
  std::int64_t total = static_cast<std::int64_t>(n);
  if (!fallback) {
    if (pager.contains("count"))
      total = int_at(pager, "count", 0);
    else if (pager.contains("total"))
      total = int_at(pager, "total", 0);
  }
  page.info["total"] = total;
  // -1 leaves the decision to _load_category_videos_more, which compares the total with the rows
  // shown.
  page.info["has_next"] = -1;
  return page;
}

std::vector<std::string> category_video_cells(const ResultItem& row) {
  std::int64_t pub = int_at(row, "pubdate", 0);
  const Json& d = member(row, "duration");
  std::string duration = "--:--";
  if (d.is_string() && d.get<std::string>().find(':') != std::string::npos) {
    duration = d.get<std::string>();
  } else if (d.is_number() && service::as_int(d, 0) > 0) {
    std::int64_t s = service::as_int(d, 0);
    char buf[48];
    // Minutes are not split into hours: 3725 seconds give "62:05" and 185 give "03:05". A duration
    // of 0 does not get here and keeps "--:--".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    duration = buf;
  }
  return {text_at(row, "title"), text_at(row, "author"),
          pub > 0 ? local_time_text(pub, "%Y-%m-%d", "未知时间") : "未知时间", duration};
}

// Registers handlers that capture this object, so it must outlive their use by the shell.
CategoryList::CategoryList(Shell& shell) : shell_(shell) {
  // F5 redraws the category level shown; nothing is fetched.
  shell_.modes.add(app::modes::kCategory,
                   {.title_of = category_level_title,
                    .refresh =
                        [this] {
                          // The state is copied out first, because _restore_category_display
                          // clears shell_.results before it reads the rows it is given.
                          app::NavState shown;
                          shown.mode = shell_.mode;
                          shown.mode_data = shell_.mode_data;
                          shown.results = shell_.results;
                          shown.selected_index = shell_.list ? shell_.list->selected_index() : 0;
                          _restore_category_display(shown);
                        },
                    .restore = [this](const app::NavState& s) { _restore_category_display(s); }});
  shell_.modes.add(app::modes::kCategoryVideos,
                   {.title_of = [](const Json& md) { return name_or_unknown(text_at(md, "category_name")); },
                    .load_more = [this] { _load_category_videos_more(); },
                    .refresh = [this] {
                      const Json& tid = member(shell_.mode_data, "tid");
                      if (tid.is_null()) {
                        shell_.show_info(u8("分类信息缺失，无法刷新"), u8("提示"));
                        return;
                      }
                      // Starts again at page 1; passing true selects PushRule::Never, so a refresh
                      // adds no history entry.
                      _load_category_videos(service::as_int(tid, 0), text_at(shell_.mode_data, "category_name"),
                                            1, true);
                    },
                    .restore = [this](const app::NavState& s) { _restore_category_display(s); }});
}

void CategoryList::on_show_categories() {
  // A repeat from within the category mode saves nothing, while the reset below clears the parent
  // before _update_category_list_display copies it into mode_data.
  if (shell_.mode != app::modes::kCategory) shell_._save_current_to_history();
  category_page = 1;
  category_tid = 0;
  category_parent_tid.reset();
  _show_main_categories();
}

void CategoryList::_show_main_categories() {
  std::vector<ResultItem> rows;
  for (const Category& c : top_categories()) rows.push_back(category_row(c));
  _update_category_list_display(rows);
}

void CategoryList::_show_category_children(std::int64_t parent_tid, const std::string&) {
  // The level being left must be saved before its rows and mode_data are overwritten.
  shell_._save_current_to_history();
  std::vector<ResultItem> rows;
  for (const Category& c : child_categories(parent_tid)) rows.push_back(category_row(c));
  category_parent_tid = parent_tid;
  _update_category_list_display(rows);
}

void CategoryList::_update_category_list_display(const std::vector<ResultItem>& rows) {
  shell_.invalidate_list_loads();
  set_label(shell_, shell_.original_list_label);
  if (shell_.list) shell_.list->replace_columns_after_first({});
  shell_.results.clear();
  std::vector<ListRow> lines;
  for (const ResultItem& r : rows) lines.push_back({r, {text_at(r, "title")}});
  append_rows(shell_, lines);
  shell_.mode = app::modes::kCategory;
  // A null parent_tid marks the top level; the title and _restore_category_display rely on it.
  shell_.mode_data = {{"parent_tid", category_parent_tid ? Json(*category_parent_tid) : Json()},
                      {"current_tid", nullptr}};
  shell_.set_busy(false, u8("分类列表加载完成"));
  restore_selection(shell_, 0, 0);
}

void CategoryList::_handle_category_selection(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // A copy, since the calls below replace shell_.results and would leave a reference dangling.
  const ResultItem row = shell_.results[static_cast<size_t>(idx)];
  const std::string special = text_at(row, "special_type");
  // Feed rows are settled before tid is looked at; with no callback set, choosing one does
  // nothing.
  if (special == "recommend") {
    if (load_recommend) load_recommend();
    return;
  }
  if (special == "followings") {
    if (load_followings_videos) load_followings_videos();
    return;
  }
  std::string title = text_at(row, "title");
  if (title.empty()) title = "未知分类";
  const Json& children = member(row, "has_children");
  // Only a boolean true opens a further level; a missing or other value goes on to the videos.
  if (children.is_boolean() && children.get<bool>()) {
    _show_category_children(int_at(row, "tid", 0), title);
    return;
  }
  _load_category_videos(int_at(row, "tid", 0), title);
}

void CategoryList::_load_category_videos(std::int64_t tid, const std::string& name, int page, bool subcategory) {
  const std::optional<int> season_type = pgc_season_type(tid);
  // Kept as a local so that the fetch lambda's [=] copies the number; naming the member there
  // would capture this object for use outside this call.
  const int page_size = category_page_size;
  const wxString busy = u8("正在加载 " + name + " 视频列表...");
  // Page 1 begins a new list and may save the old view; later pages keep the present rows and only
  // set the busy state.
  if (page == 1) {
    ListSource source;
    source.mode = app::modes::kCategoryVideos;
    source.push = subcategory ? PushRule::Never : PushRule::Always;
    source.columns = video_columns();
    source.busy_text = busy;
    // Until the page arrives nothing is known to load further.
    begin_list(shell_, source,
               {{"tid", tid}, {"category_name", name}, {"page", 0}, {"total", 0}, {"page_size", page_size},
                {"last_page_count", 0}, {"has_next", 0}});
  } else {
    shell_.set_busy(true, busy);
  }

  Shell& s = shell_;
  PageLoad load;
  load.select_first = page == 1;
  load.fetch = [=](service::BiliClient& client) {
    if (season_type)
      return category_video_page(client.get_pgc_category_videos(*season_type, page, page_size, 2), true, page_size);
    return category_video_page(client.get_category_videos(tid, page, page_size, "click"), false, page_size);
  };
  load.on_page = [this, tid, name, page](ListPage& p) { _update_category_videos_display(p, name, tid, page); };
  load.on_done = [&s](const ListPage&) { s.set_busy(false, u8(page_status(s.mode_data))); };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("加载分类视频失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

// mode_data moves on only when a page arrives. If page 3 fails to load, page stays 2 and the next
// load-more asks for 3 again.
void CategoryList::_update_category_videos_display(const ListPage& p, const std::string& name, std::int64_t tid,
                                                   int page) {
  set_label(shell_, u8("项目(&x): " + name));
  shell_.mode = app::modes::kCategoryVideos;
  shell_.mode_data = {{"tid", tid},
                      {"category_name", name},
                      {"page", page},
                      {"total", int_at(p.info, "total", 0)},
                      {"page_size", category_page_size},
                      {"last_page_count", p.rows.size()},
                      {"has_next", int_at(p.info, "has_next", -1)}};
  category_tid = tid;
  category_page = page;
}

void CategoryList::_load_category_videos_more() {
  if (shell_.loading) return;
  const Json& md = shell_.mode_data;
  // 0 ends the list and 1 continues whatever the total says. For -1, 60 rows of 95 continue, 95 of
  // 95 stop, and a total of 0 goes on until a page brings no rows.
  const std::int64_t has_next = int_at(md, "has_next", -1);
  const std::int64_t total = int_at(md, "total", 0);
  const bool reached = total > 0 && static_cast<std::int64_t>(shell_.results.size()) >= total;
  if (has_next == 0 || (has_next == -1 && (reached || int_at(md, "last_page_count", 0) == 0))) {
    shell_.set_status(u8("已加载全部视频"));
    return;
  }
  std::string name = text_at(md, "category_name");
  _load_category_videos(int_at(md, "tid", 0), name.empty() ? "未知分类" : name,
                        static_cast<int>(int_at(md, "page", 1)) + 1, true);
}

// Expects the caller to have cleared the rows and the list, as it appends. Cells are computed
// again from the stored items, and page, total and has_next come back with mode_data, ready for
// load-more.
void CategoryList::restore_video_list(const app::NavState& state) {
  shell_.mode = app::modes::kCategoryVideos;
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  if (shell_.list) shell_.list->replace_columns_after_first(video_columns());
  std::vector<ListRow> lines;
  for (const ResultItem& r : state.results) lines.push_back({r, category_video_cells(r)});
  append_rows(shell_, lines);
  category_tid = int_at(shell_.mode_data, "tid", 0);
  category_page = static_cast<int>(int_at(shell_.mode_data, "page", 1));
  set_label(shell_, u8("项目(&x): " + text_at(shell_.mode_data, "category_name")));
  shell_.set_status(u8(page_status(shell_.mode_data)));
  restore_selection(shell_, state.selected_index, state.top_index);
}

void CategoryList::_restore_category_display(const app::NavState& state) {
  try {
    shell_.invalidate_list_loads();
    shell_.results.clear();
    if (shell_.list) shell_.list->clear();
    // True only for a non-empty list without category rows. A video state saved before its first
    // page arrived is empty, and so takes the category path below.
    bool video_rows = !state.results.empty();
    for (const ResultItem& r : state.results) video_rows = video_rows && !is_category_row(r);
    // A list opened from category videos comes back as those videos, so
    // load-more goes on from where it was.
    if (state.mode == app::modes::kCategoryVideos && video_rows) {
      restore_video_list(state);
      return;
    }
    const Json& md = state.mode_data;
    const Json& parent = member(md, "parent_tid");
    shell_.mode = app::modes::kCategory;
    shell_.mode_data = md.is_object() ? md : Json::object();
    if (shell_.list) shell_.list->replace_columns_after_first({});
    std::vector<ListRow> lines;
    for (const ResultItem& r : state.results) lines.push_back({r, {text_at(r, "title")}});
    append_rows(shell_, lines);
    if (shell_.list) shell_.list->size_column_to_contents(0);
    if (parent.is_null()) {
      category_parent_tid.reset();
      category_tid = 0;
      shell_.set_status(u8(kCategoriesTitle));
    } else {
      category_parent_tid = service::as_int(parent, 0);
      category_tid = int_at(md, "current_tid", 0);
      const Category* c = find_category(*category_parent_tid);
      shell_.set_status(u8(name_or_unknown(c ? c->name : "") + " - " + kSubcategoriesTitle));
    }
    restore_selection(shell_, state.selected_index, state.top_index);
  } catch (const std::exception& e) {
    // A failure part-way may leave the view half built, so the top level from the category table
    // is shown in its place.
    log_warning(std::string("restoring a category list failed: ") + e.what());
    _show_main_categories();
  }
}

}  // namespace vorlent::lists
