/*
 * Carries a list of the main window from its request to its rows. A first page begins through
 * begin_list, or through begin_own_list once a worker has confirmed the login; when they go ahead,
 * both use begin_now to reset the shell's mode, records and columns. load_page then fetches on a
 * worker and hands the page back to the GUI thread, where append_rows fills the control and the
 * records together. Each worker's callbacks remember Shell::list_generation from the start, and a
 * result whose number no longer matches is dropped.
 */
#include "app/shell/list_source.h"

#include <algorithm>
#include <memory>

#include "ui/background.h"
#include "common/log.h"
#include "lists/library_rows.h"
#include "service/bili_api_error.h"

namespace vorlent::lists {

using app::u8;

namespace {

// The box of a login check; nothing when logged in.
std::optional<std::pair<wxString, bool>> login_refusal(const service::Json& info, bool need_mid) {
  // Anything but a boolean true counts as logged out. The bool of the pair picks the box: true for
  // an error, false for a hint.
  const service::Json& is_login = service::member(info, "isLogin");
  if (!is_login.is_boolean() || !is_login.get<bool>()) return std::make_pair(u8("请先登录"), false);
  if (need_mid && service::int_at(info, "mid", 0) == 0) return std::make_pair(u8("无法获取用户ID"), true);
  return std::nullopt;
}

// The list being left is saved while its mode and rows are still in the shell, then running loads
// are invalidated so that none adds rows to the new list. With UnlessSameMode, reloading "history"
// while "history" is shown pushes nothing; coming from another mode pushes once.
void begin_now(Shell& shell, const ListSource& source, service::Json mode_data) {
  bool push = source.push == PushRule::Always ||
              (source.push == PushRule::UnlessSameMode && shell.mode != source.mode);
  if (push) shell._save_current_to_history();
  shell.invalidate_list_loads();
  shell.results.clear();
  if (shell.list) {
    if (source.title_column) {
      std::vector<app::ListColumn> all{*source.title_column};
      all.insert(all.end(), source.columns.begin(), source.columns.end());
      shell.list->set_columns(all);
    } else if (!source.columns.empty()) {
      shell.list->replace_columns_after_first(source.columns);
    } else {
      // The column calls above delete the rows themselves; with the columns kept, the rows must go
      // here or they would no longer match the emptied results.
      shell.list->clear();
    }
  }
  shell.mode = source.mode;
  // A null or other non-object is replaced, so mode_data is an object whatever the caller passes.
  shell.mode_data = mode_data.is_object() ? std::move(mode_data) : service::Json::object();
  shell.set_busy(true, source.busy_text);
}

}  // namespace

void report_list_failure(Shell& shell, const std::string& prefix, const std::string& message,
                         bool filter_network) {
  shell.set_status(u8(prefix + short_error_text(message)));
  if (filter_network && is_network_error_text(message)) return;
  shell.show_error(u8(prefix + message), u8("错误"));
}

void check_login(Shell& shell, bool need_mid, std::function<void(const service::Json&)> then,
                 std::function<void(const std::string& message)> on_failure) {
  const std::uint64_t generation = shell.list_generation;
  auto client = shell.client;
  Shell* s = &shell;
  ui::run_in_background(
      shell.frame,
      [client]() -> service::Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->get_user_info();
      },
      [s, generation, need_mid, then](service::Json info) {
        // A stale answer leaves without ending the busy state, which by now may belong to the list
        // that replaced this one.
        if (s->list_generation != generation) return;
        if (auto refusal = login_refusal(info, need_mid)) {
          s->set_busy(false);
          if (refusal->second)
            s->show_error(refusal->first, u8("错误"));
          else
            s->show_info(refusal->first, u8("提示"));
          return;
        }
        then(info);
      },
      [s, generation, on_failure](const ui::WorkError& e) {
        if (s->list_generation != generation) return;
        s->set_busy(false);
        if (on_failure)
          on_failure(e.message);
        else
          s->show_error(u8("获取用户信息失败: ") + u8(e.message), u8("错误"));
      },
      shell.gate);
}

bool begin_list(Shell& shell, const ListSource& source, service::Json mode_data) {
  if (source.refuse_while_loading && shell.loading) return false;
  if (source.needs_login) {
    log_error("a list that needs the login begins through begin_own_list: " + source.mode);
    return false;
  }
  begin_now(shell, source, std::move(mode_data));
  return true;
}

void begin_own_list(Shell& shell, const ListSource& source, service::Json mode_data,
                    std::function<void(const service::Json& account)> start) {
  if (source.refuse_while_loading && shell.loading) return;
  shell.set_busy(true, source.busy_text);
  Shell* s = &shell;
  std::function<void(const std::string&)> on_failure;
  if (!source.login_failure_prefix.empty())
    on_failure = [s, source](const std::string& message) {
      // The empty list (or the rows still shown) counts as this list.
      s->mode = source.mode;
      report_list_failure(*s, source.login_failure_prefix, message, source.login_failure_filters_network);
    };
  check_login(
      shell, source.needs_mid,
      [s, source, mode_data = std::move(mode_data), start](const service::Json& account) mutable {
        // Tested again because a load-more may have started during the check: load_page sets
        // loading without changing the generation, so check_login does not notice it.
        if (source.refuse_while_loading && s->loading) return;
        begin_now(*s, source, std::move(mode_data));
        if (start) start(account);
      },
      std::move(on_failure));
}

bool can_load_more(const Shell& shell) { return !shell.loading; }

// Row i of the control and results[i] must describe the same item, since activation looks records
// up by row index. The items are moved out of `rows`; the cell texts stay.
void append_rows(Shell& shell, std::vector<ListRow>& rows) {
  for (auto& row : rows) {
    std::vector<wxString> cells;
    cells.reserve(row.cells.size());
    for (const auto& c : row.cells) cells.push_back(u8(c));
    if (shell.list) shell.list->append_row(cells);
    shell.results.push_back(std::move(row.item));
  }
  // GUI thread only. The start-up test waits for this line.
  static bool first_rows_logged = false;
  if (!first_rows_logged && !rows.empty() && shell.list) {
    first_rows_logged = true;
    log_debug("main list: first rows shown");
  }
}

void load_page(Shell& shell, PageLoad load) {
  if (!load.fetch) return;
  if (load.sets_loading) shell.loading = true;
  const std::uint64_t generation = shell.list_generation;
  auto client = shell.client;
  auto gate = shell.gate;
  Shell* target = &shell;
  auto shared = std::make_shared<PageLoad>(std::move(load));

  // Runs on the GUI thread, only while the window lives (the gate) and only
  // while this load is still the current one.
  auto finish = [target, generation, shared](std::shared_ptr<ListPage> page,
                                              std::optional<LoadError> error) {
    Shell& s = *target;
    if (s.list_generation != generation) return;
    // Cleared before the callbacks run, so that one of them may start a further load; a dropped
    // load never gets here and leaves the flag alone.
    if (shared->sets_loading) s.loading = false;
    if (error) {
      if (shared->on_error)
        shared->on_error(*error);
      else
        show_load_error_box(s, "加载列表", *error);
      return;
    }
    // on_page comes first because it may still change the rows. append_rows then moves the records
    // out, so on_done finds info and cells intact but the items spent.
    if (shared->on_page) shared->on_page(*page);
    append_rows(s, page->rows);
    if (shared->select_first) s._select_first_and_focus();
    if (shared->on_done)
      shared->on_done(*page);
    else
      s.set_busy(false, u8("共 ") + u8(std::to_string(s.results.size())) + u8(" 条"));
  };

  ui::run_in_background(
      shell.frame,
      [client, shared]() -> std::shared_ptr<ListPage> {
        if (!client) throw service::BiliApiError("账号未登录");
        return std::make_shared<ListPage>(shared->fetch(*client));
      },
      [finish](std::shared_ptr<ListPage> page) { finish(std::move(page), std::nullopt); },
      [finish](const ui::WorkError& e) {
        if (!e.service_error) log_warning("list load failed: " + e.message);
        // The empty page only fills the parameter; finish returns on the error before reading it.
        finish(std::make_shared<ListPage>(), LoadError{e.message, e.service_error});
      },
      gate);
}

// With 10 rows, a saved top of 15 is clamped to 9 and a saved selection of 12 clears the
// selection, while -1 selects row 0. The top row is scrolled to first, so that showing the
// selected row has the last word. An empty list still takes the focus.
void restore_selection(Shell& shell, int selected_index, int top_index, bool show_selected) {
  if (!shell.list) return;
  int rows = shell.list->row_count();
  if (rows > 0) {
    if (top_index >= 0) shell.list->ensure_visible(std::min(top_index, rows - 1));
    int sel = selected_index >= 0 ? selected_index : 0;
    if (sel < rows) {
      shell.list->focus_row(sel);
      shell.list->select(sel);
      if (show_selected) shell.list->ensure_visible(sel);
    } else {
      shell.list->unselect_all();
    }
  }
  shell.list->set_focus();
}

void show_load_error_box(Shell& shell, const std::string& action, const LoadError& error) {
  shell.set_busy(false);
  shell.show_error(u8(action + "失败: " + error.message), u8("错误"));
}

}  // namespace vorlent::lists
