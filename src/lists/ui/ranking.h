#pragma once
// The rankings: a menu of regions, then one region's ranking. Neither pages
// nor takes F5.
#include <string>
#include <vector>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// A region row's line: its name and "排行榜".
std::string ranking_region_text(const ResultItem& row);
// One ranking record as a row; `position` (from 1) when it has no rank.
ResultItem ranking_row(const service::Json& record, int position);
// The title, the uploader and the play count.
std::vector<std::string> ranking_cells(const ResultItem& row);

class RankingList {
 public:
  explicit RankingList(Shell& shell);

  void _show_ranking_menu();
  void _handle_ranking_menu_enter();
  void _show_ranking_list(std::int64_t rid, const std::string& category_name);
  void _restore_ranking_menu_state(const app::NavState& state);
  void _restore_ranking_state(const app::NavState& state);
  // GUI thread: the ranking rows into the emptied list with their lines, the
  // count status and the row `selected` (row 0 beyond the last line).
  void _populate_ranking_list(const std::vector<ResultItem>& rows, const std::string& category_name,
                              int selected = 0);

 private:
  void show_menu_rows(const std::vector<ResultItem>& rows, int selected);
  Shell& shell_;
};

}  // namespace vorlent::lists
