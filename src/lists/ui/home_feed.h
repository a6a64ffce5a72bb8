#pragma once
// The home feed: the list the main window opens with and falls back to,
// fetched batch by batch from the web or the app feed.
#include <cstdint>
#include <vector>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// The columns after the title column of the two layouts.
std::vector<app::ListColumn> home_columns(bool has_pubdate);
// The cells of one home row in a layout: title, author, then the date (web
// layout only) and the duration.
std::vector<std::string> home_cells(const ResultItem& item, bool has_pubdate);
// One batch of the feed ({items, expose_ids}) as rows; items whose pubdate
// is 0 are left out. `info.expose_ids` keeps the non-zero shown ids.
ListPage home_page(const service::Json& feed, bool has_pubdate);

class HomeFeed {
 public:
  explicit HomeFeed(Shell& shell);

  void _load_home_first();
  void _load_home_more();
  void _restore_home_state(const app::NavState& prev_state);
  // What the part list keeps of the shown feed, so that Backspace redraws it.
  void save_extras(service::Json& saved) const;

  // The feed's paging state.
  std::int64_t home_fresh_idx = 0;
  std::int64_t home_brush = 0;
  std::vector<std::int64_t> home_last_ids;
  int home_ps = 12;
  bool home_has_pubdate = true;

 private:
  Shell& shell_;
};

}  // namespace vorlent::lists
