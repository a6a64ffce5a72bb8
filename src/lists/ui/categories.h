#pragma once
// Browsing by category: the zones, their sub-zones and a category's videos,
// 30 a page, from the newest-videos endpoint or the season index.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/list_source.h"
#include "lists/category_table.h"

namespace vorlent::lists {

// A category row: {title, tid, has_children, item_type "category"} and the
// special type or the parent when it has one.
ResultItem category_row(const Category& c);
// One page of category videos as rows; `info` holds `total` and `has_next`
// (1, 0, or -1 when the reply does not say).
ListPage category_video_page(const service::Json& reply, bool season_index, int page_size);
// Title, author, date ("未知时间"), duration ("mm:ss", a text with ":" as it
// is, else "--:--").
std::vector<std::string> category_video_cells(const ResultItem& row);

class CategoryList {
 public:
  explicit CategoryList(Shell& shell);

  void on_show_categories();
  void _show_main_categories();
  void _show_category_children(std::int64_t parent_tid, const std::string& parent_name);
  void _update_category_list_display(const std::vector<ResultItem>& rows);
  void _handle_category_selection(int idx);
  void _load_category_videos(std::int64_t tid, const std::string& category_name, int page = 1,
                             bool subcategory = false);
  // GUI thread, as a page of category videos arrives (before its lines are
  // added): the list label, the mode, mode_data and the page and tid kept.
  void _update_category_videos_display(const ListPage& page, const std::string& category_name,
                                       std::int64_t tid, int page_number);
  void _load_category_videos_more();
  void _restore_category_display(const app::NavState& state);

  // The two feed rows hand over to these.
  std::function<void()> load_recommend;
  std::function<void()> load_followings_videos;

  int category_page = 1;
  int category_page_size = 30;
  std::int64_t category_tid = 0;
  std::optional<std::int64_t> category_parent_tid;

 private:
  void restore_video_list(const app::NavState& state);
  Shell& shell_;
};

}  // namespace vorlent::lists
