#pragma once
#include <string>
#include <vector>

#include "app/shell/list_column.h"
#include "service/json.h"

namespace vorlent::app {

// One row of the main list: the service's record, string-keyed.
using ResultItem = service::Json;

// A row's kind: its `type`, "video" when it has none.
inline std::string kind_of(const ResultItem& row) {
  std::string type = service::text_at(row, "type");
  return type.empty() ? "video" : type;
}

// One saved list on the back stack.
struct NavState {
  std::string mode;
  service::Json mode_data = service::Json::object();
  std::vector<ResultItem> results;
  int selected_index = 0;
  int top_index = 0;
  // The list's columns when it was saved. Going back puts them up again
  // before the mode's restorer runs, so a restorer that keeps the columns
  // keeps its own, not those of the list left; none: the shown ones stay.
  std::vector<ListColumn> columns;
  // Per-mode extras (the home feed's cursors, the search keyword and type)
  // live inside mode_data.
};

}  // namespace vorlent::app
