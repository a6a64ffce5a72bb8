#pragma once
// What the sources of the account's own lists share: the hand-over of rows
// built by the core, the failure texts of their loads and one-request
// actions on a row.
#include <string>
#include <utility>

#include "app/shell/list_source.h"
#include "lists/library_rows.h"
#include "service/bili_api_error.h"
#include "ui/background.h"

namespace vorlent::lists {

// The core's rows as a page; `info` keeps `received` and `total`.
ListPage to_page(BuiltRows built);
// The rows of a page replacing the list's rows (GUI thread).
std::vector<ListRow> to_list_rows(std::vector<BuiltRow> built);

// A failed list load: the status "{prefix}{first 50 characters}...", and a
// box "{prefix}{error}" titled "错误", left out for network errors when
// `filter_network` is set.
void show_list_failure(Shell& shell, const std::string& prefix, const std::string& message,
                       bool filter_network);

// The row at `idx`, or nullptr when the index lies outside the results.
const ResultItem* row_at(const Shell& shell, int idx);

// One service request for an action on a worker; `then` gets its reply on
// the GUI thread, a failure shows "{error_prefix}{error}" titled "错误".
template <class Work, class Then>
void run_action(Shell& shell, Work work, Then then, std::string error_prefix) {
  auto client = shell.client;
  Shell* s = &shell;
  ui::run_in_background(
      shell.frame,
      [client, work = std::move(work)]() mutable -> service::Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return work(*client);
      },
      std::move(then),
      [s, error_prefix = std::move(error_prefix)](const ui::WorkError& e) {
        s->set_busy(false);
        s->show_error(app::u8(error_prefix + e.message), app::u8("错误"));
      },
      shell.gate);
}

}  // namespace vorlent::lists
