#pragma once
// Lists that Backspace redraws from their saved rows instead of fetching
// them again: search results, followings, followers, favourite folders and
// the screens of a user's space.
#include <functional>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// The cells of a saved search row; nothing for kinds the search list does
// not show.
std::optional<std::vector<std::string>> search_row_cells(const ResultItem& row);

class SavedLists {
 public:
  explicit SavedLists(Shell& shell) : shell_(shell) {}

  void redraw_search(const app::NavState& state);
  void redraw_followings(const app::NavState& state);
  void redraw_followers(const app::NavState& state);
  void redraw_favorites(const app::NavState& state);
  void restore_user_space(const app::NavState& state);

  // What the user-space restore hands on to the space loaders.
  std::function<void(std::int64_t mid, const std::string& uname, int page, int selected_index,
                     int top_index)>
      load_user_collections;
  std::function<void(const app::NavState& state)> show_user_content_options;

 private:
  // Rows, results and columns emptied; `mode` and a copy of `mode_data` set.
  void reset(const app::NavState& state);
  Shell& shell_;
};

}  // namespace vorlent::lists
