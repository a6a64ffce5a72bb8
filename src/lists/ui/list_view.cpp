/*
 * Supplies the shared video columns and scrolls to the last row, doing nothing without a list or
 * rows.
 */
#include "lists/ui/list_view.h"

#include "ui/text.h"

namespace vorlent::lists {

std::vector<app::ListColumn> video_columns() {
  return {{app::u8("UP主"), 150}, {app::u8("发布时间"), 150}, {app::u8("时长"), 100}};
}

void show_last_row(Shell& shell) {
  if (shell.list && shell.list->row_count() > 0) shell.list->ensure_visible(shell.list->row_count() - 1);
}

}  // namespace vorlent::lists
