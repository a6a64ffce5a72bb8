#pragma once
#include <string>
#include <vector>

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
  // Per-mode extras (the home feed's cursors, the search keyword and type)
  // live inside mode_data.
};

}  // namespace vorlent::app
