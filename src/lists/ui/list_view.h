#pragma once
// What several list sources share of the list's look.
#include <vector>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// The columns after the title of a plain video list: author, date, duration.
std::vector<app::ListColumn> video_columns();
// Scrolls the list to its last row, so that rows just added are in view.
void show_last_row(Shell& shell);

}  // namespace vorlent::lists
