#pragma once
// The one pattern every source of the main list follows. A source supplies
// only what differs: its ListMode, whether it needs the login, its push rule,
// its columns, the fetch of one page (on a worker), what it does with a page
// on the GUI thread (mode_data, cursors, status) and its error form.
//
// A first page:
//
//   ListSource src;
//   src.mode = "history";
//   src.needs_login = true;
//   src.columns = {{u8("UP主"), 150}, {u8("观看时间"), 150}};
//   src.busy_text = u8("正在加载观看历史…");
//   begin_own_list(shell, src, {{"page", 1}}, [&shell](const service::Json& account) {
//     PageLoad load;                                       // logged in, list begun
//   load.fetch = [](service::BiliClient& c) {              // worker thread only
//     ListPage page;
//     for (const auto& it : c.get_history(...)["list"])
//       page.rows.push_back({item_of(it), {title, author, when}});
//     return page;
//   };
//   load.on_page = [&shell](ListPage& p) { shell.mode_data["total"] = ...; };
//     load.on_error = [&shell](const LoadError& e) { show_load_error_box(shell, "获取历史记录", e); };
//     load_page(shell, std::move(load));
//   });
//
// Lists that need no login begin at once: `if (!begin_list(shell, src)) return;`
// then `load_page`.
//
// Load-more is `if (!can_load_more(shell)) return;` then `load_page` with the
// next page: rows are appended, nothing is cleared or pushed. F5 calls the
// source's first-page loader with PushRule::Never. Backspace goes through the
// mode registry: a source registers `restore` for its mode (see
// restore_selection for the saved row and scroll position).
//
// Threads: begin_list, load_page and every callback except `fetch` run on the
// GUI thread; the login check of begin_own_list runs on a worker; `fetch` gets the client the load started with and must not
// touch the window. A page whose load was replaced (another list, F5,
// Backspace: each bumps Shell::list_generation) is dropped, and so is its end.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "service/bili_api.h"

namespace vorlent::lists {

using app::ResultItem;
using app::Shell;

// One row as the worker builds it: the record and the texts of its cells.
struct ListRow {
  ResultItem item;
  std::vector<std::string> cells;
};

// One page as the worker returns it. `info` carries what else the GUI side
// needs (totals, cursors, shown ids); sources choose its keys.
struct ListPage {
  std::vector<ListRow> rows;
  service::Json info = service::Json::object();
};

struct LoadError {
  std::string message;
  bool service_error = false;  // a BiliApiError; otherwise any other failure
};

enum class PushRule {
  UnlessSameMode,  // the usual rule: no push when `mode` is already shown
  Always,
  Never,           // F5, load-more, restores, and lists that never push
};

struct ListSource {
  std::string mode;
  bool needs_login = false;
  bool needs_mid = false;  // the login check also asks for the own user id
  PushRule push = PushRule::UnlessSameMode;
  // Loaders that test `loading` refuse to start while it is set.
  bool refuse_while_loading = false;
  // Columns after the title column; the title column stays as it is. With
  // `title_column` set, every column is replaced. Both empty: columns stay.
  std::optional<app::ListColumn> title_column;
  std::vector<app::ListColumn> columns;
  // The status while the page loads (empty: "处理中…").
  wxString busy_text;
  // A failed login check of an own list: with a prefix, the status
  // "{prefix}{first 50 characters}...", the box "{prefix}{error}" (left out
  // for network errors when filtered) and `mode` set to the list's mode, the
  // rows staying as they are. Without one, the box "获取用户信息失败: ".
  std::string login_failure_prefix;
  bool login_failure_filters_network = false;
};

struct PageLoad {
  std::function<ListPage(service::BiliClient&)> fetch;  // worker thread
  // GUI thread, before the page's rows are added.
  std::function<void(ListPage&)> on_page;
  // GUI thread, after the rows are added and the first row is selected.
  // Default: the status shows "共 N 条".
  std::function<void(const ListPage&)> on_done;
  // GUI thread. Default: a box of the error, titled "错误".
  std::function<void(const LoadError&)> on_error;
  // Whether this load sets `loading` (and clears it at its end).
  bool sets_loading = true;
  bool select_first = true;
};

// A failed list: the status "{prefix}{first 50 characters}...", and a box
// "{prefix}{error}" titled "错误", left out for network errors when
// `filter_network` is set. The busy state is left as it is.
void report_list_failure(Shell& shell, const std::string& prefix, const std::string& message,
                         bool filter_network);

// The login check of the account's own lists: the query runs on a worker;
// on the GUI thread `then` gets the AccountInfo, or the box says why not.
// Dropped when another list began meanwhile.
// `on_failure` replaces the box of a failed query (the busy state has ended).
void check_login(Shell& shell, bool need_mid, std::function<void(const service::Json& account)> then,
                 std::function<void(const std::string& message)> on_failure = {});

// Entry of a first page that needs no login: push, clear, columns, `mode`
// and `mode_data`, busy text; ends every running load. False when refused
// (a load runs and the source refuses then, or the source needs the login).
bool begin_list(Shell& shell, const ListSource& source,
                service::Json mode_data = service::Json::object());

// The same for the account's own lists: the busy text shows while the login
// is checked on a worker, then the list begins and `start` runs.
void begin_own_list(Shell& shell, const ListSource& source, service::Json mode_data,
                    std::function<void(const service::Json& account)> start);

// Starts one worker for one page and adds its rows on the GUI thread.
void load_page(Shell& shell, PageLoad load);

// Load-more may start: a list is shown and no load runs.
bool can_load_more(const Shell& shell);

// GUI thread: one row per record, and the record in `results`, together.
void append_rows(Shell& shell, std::vector<ListRow>& rows);

// Brings back a saved row and scroll position: the top row made visible
// (clamped to the last row), then the saved row (negative counts as 0)
// focused, selected and shown when it lies within the rows; the list gets the
// keyboard focus.
void restore_selection(Shell& shell, int selected_index, int top_index,
                       bool show_selected = true);

// The boxes and status texts of a failed load.
void show_load_error_box(Shell& shell, const std::string& action, const LoadError& error);

}  // namespace vorlent::lists
