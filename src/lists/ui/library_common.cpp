/*
 * Converts rows built by the core into list pages by moving them, and offers small helpers for
 * failures and row lookup.
 */
#include "lists/ui/library_common.h"

namespace vorlent::lists {

using app::u8;

std::vector<ListRow> to_list_rows(std::vector<BuiltRow> built) {
  std::vector<ListRow> rows;
  rows.reserve(built.size());
  for (auto& b : built) rows.push_back({std::move(b.item), std::move(b.cells)});
  return rows;
}

ListPage to_page(BuiltRows built) {
  ListPage page;
  page.info["received"] = built.received;
  page.info["total"] = built.total;
  page.rows = to_list_rows(std::move(built.rows));
  return page;
}

void show_list_failure(Shell& shell, const std::string& prefix, const std::string& message,
                       bool filter_network) {
  shell.set_busy(false);
  report_list_failure(shell, prefix, message, filter_network);
}

// Negative indexes are rejected before the unsigned cast. The pointer refers into shell.results,
// so do not keep it across a change to that list.
const ResultItem* row_at(const Shell& shell, int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell.results.size())) return nullptr;
  return &shell.results[static_cast<std::size_t>(idx)];
}

}  // namespace vorlent::lists
