/*
 * Shows the ranking regions as a menu and, on Enter, the ranking of the chosen region. The menu is
 * filled at once from the region table, while a ranking goes through load_page: the fetch turns
 * the reply into row objects, and the completion callback passes them to _populate_ranking_list.
 * Backspace restores call the same two drawing methods with the saved rows, so nothing is fetched
 * again. The region name travels in mode_data as "category_name", from which the title and the
 * restored status are made.
 */
#include "lists/ui/ranking.h"

#include "lists/text_rules.h"
#include "ui/text.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {

constexpr const char* kRankingTitle = "排行榜";
const std::string kMenuStatus = std::string(kRankingTitle) + " - 选择分区查看排行，按Backspace返回";
app::ListColumn menu_column() { return {u8("排行榜分区"), 600}; }
std::vector<app::ListColumn> ranking_columns() {
  return {{u8("标题"), 400}, {u8("UP主"), 150}, {u8("播放量"), 100}};
}

// "全站排行榜": one region's list.
std::string region_title(const std::string& name) { return name + kRankingTitle; }

// For "全站" and 100 rows: "全站排行榜 - 共 100 个视频".
std::string count_status(const std::string& name, size_t n) {
  return region_title(name) + " - 共 " + std::to_string(n) + " 个视频";
}

// The saved row, or row 0 when it lies beyond the last line.
void select_row(Shell& shell, int selected) {
  int rows = shell.list ? shell.list->row_count() : 0;
  if (rows == 0) return;
  // A negative index falls back to row 0 as well: with 5 rows, both 7 and -1 select row 0. The -1
  // stands in for a top row, which the callers here do not pass.
  restore_selection(shell, selected >= 0 && selected < rows ? selected : 0, -1);
}

}  // namespace

std::string ranking_region_text(const ResultItem& row) { return region_title(text_at(row, "name")); }

// Missing fields become 0 or empty text. A rank of 0 counts as missing, so the third record
// without a rank is given 3.
ResultItem ranking_row(const Json& r, int position) {
  std::int64_t rank = int_at(r, "rank", 0);
  return {{"type", "video"},
          {"title", text_at(r, "title")},
          {"bvid", text_at(r, "bvid")},
          {"aid", int_at(r, "aid", 0)},
          {"owner", text_at(r, "owner")},
          {"mid", int_at(r, "mid", 0)},
          {"view", int_at(r, "view", 0)},
          {"duration", normalize_duration(member(r, "duration"))},
          {"pic", text_at(r, "pic")},
          {"rank", rank != 0 ? rank : position},
          {"pubdate", int_at(r, "pubdate", 0)}};
}

// The order must match ranking_columns: title, uploader, play count.
std::vector<std::string> ranking_cells(const ResultItem& row) {
  return {text_at(row, "title"), text_at(row, "owner"), play_count_text(int_at(row, "view", 0))};
}

// The restore callbacks capture this object, so it must outlive their use by the registry.
RankingList::RankingList(Shell& shell) : shell_(shell) {
  shell_.modes.add(app::modes::kRankingMenu,
                   {.title = kRankingTitle,
                    .restore = [this](const app::NavState& s) { _restore_ranking_menu_state(s); }});
  // The title is made from the mode data at the time of asking, so "category_name" has to stay in
  // it.
  shell_.modes.add(app::modes::kRanking,
                   {.title_of = [](const Json& md) { return region_title(text_at(md, "category_name")); },
                    .restore = [this](const app::NavState& s) { _restore_ranking_state(s); }});
}

// Sets the column itself because a restore arrives without begin_list. The row is selected last,
// since select_row checks the index against the rows already in the list.
void RankingList::show_menu_rows(const std::vector<ResultItem>& rows, int selected) {
  if (shell_.list) shell_.list->set_columns({menu_column()});
  std::vector<ListRow> lines;
  for (const ResultItem& r : rows) lines.push_back({r, {ranking_region_text(r)}});
  append_rows(shell_, lines);
  shell_.set_busy(false, u8(kMenuStatus));
  select_row(shell_, selected);
}

void RankingList::_show_ranking_menu() {
  ListSource source;
  source.mode = app::modes::kRankingMenu;
  source.push = PushRule::Always;
  source.title_column = menu_column();
  begin_list(shell_, source, {{"level", "categories"}});
  std::vector<ResultItem> rows;
  // Each row keeps the rid and name that Enter later reads back from the results.
  for (const Json& c : service::BiliClient::get_ranking_categories())
    rows.push_back({{"type", "ranking_category"}, {"rid", int_at(c, "rid", 0)}, {"name", text_at(c, "name")}});
  show_menu_rows(rows, 0);
}

void RankingList::_handle_ranking_menu_enter() {
  int idx = shell_.list ? shell_.list->selected_index() : -1;
  // Covers no selection (-1) and a line with no result behind it.
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[static_cast<size_t>(idx)];
  if (text_at(row, "type") != "ranking_category") return;
  _show_ranking_list(int_at(row, "rid", 0), text_at(row, "name"));
}

void RankingList::_show_ranking_list(std::int64_t rid, const std::string& name) {
  ListSource source;
  source.mode = app::modes::kRanking;
  source.push = PushRule::Always;
  std::vector<app::ListColumn> cols = ranking_columns();
  source.title_column = cols[0];
  // The first column is passed as the title column, so only the remaining two go here.
  source.columns.assign(cols.begin() + 1, cols.end());
  source.busy_text = u8("正在加载" + name + "排行榜...");
  // "category_name" is what the title and _restore_ranking_state read later.
  begin_list(shell_, source, {{"rid", rid}, {"category_name", name}});

  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  // The rows arrive whole and are shown by _populate_ranking_list.
  load.select_first = false;
  // Works only with the captured rid and the client it is handed, and leaves the shell to the
  // callbacks.
  load.fetch = [rid](service::BiliClient& client) {
    ListPage page;
    const Json reply = client.get_ranking(rid, "all");
    const Json& list = member(reply, "list");
    Json items = Json::array();
    int position = 0;
    if (list.is_array())
      for (const Json& r : list) items.push_back(ranking_row(r, ++position));
    // The rows travel in the page's info, from where on_done takes them to be drawn with their
    // cells and count.
    page.info["items"] = std::move(items);
    return page;
  };
  // Captures a copy of the name, as the caller's string may be gone when the reply arrives.
  load.on_done = [this, name](const ListPage& page) {
    const Json& items = member(page.info, "items");
    _populate_ranking_list(std::vector<ResultItem>(items.begin(), items.end()), name);
  };
  load.on_error = [&s](const LoadError& e) {
    const wxString text = u8("加载排行榜失败: " + e.message);
    s.set_busy(false, text);
    s.show_error(text, u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void RankingList::_populate_ranking_list(const std::vector<ResultItem>& rows, const std::string& name, int selected) {
  if (shell_.list) shell_.list->set_columns(ranking_columns());
  std::vector<ListRow> lines;
  for (const ResultItem& r : rows) lines.push_back({r, ranking_cells(r)});
  append_rows(shell_, lines);
  // Counts the results after append_rows has added the new rows.
  shell_.set_busy(false, u8(count_status(name, shell_.results.size())));
  select_row(shell_, selected);
}

void RankingList::_restore_ranking_menu_state(const app::NavState& state) {
  shell_.invalidate_list_loads();
  shell_.results.clear();
  shell_.mode = app::modes::kRankingMenu;
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  show_menu_rows(state.results, state.selected_index);
}

void RankingList::_restore_ranking_state(const app::NavState& state) {
  shell_.invalidate_list_loads();
  shell_.results.clear();
  shell_.mode = app::modes::kRanking;
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  // The name comes from the mode data set just above; if it was not an object, the name is empty.
  _populate_ranking_list(state.results, text_at(shell_.mode_data, "category_name"), state.selected_index);
}

}  // namespace vorlent::lists
