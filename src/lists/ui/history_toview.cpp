/*
 * Shows the watch history, the to-view list and the videos related to a row, and adds, removes or
 * clears entries. The two lists have a menu load, which sets the columns and may push the old
 * list, and a numbered page load, which refresh uses from page 1 without pushing. The actions copy
 * the video's ids out of the row before the request, since the list may differ when the reply
 * comes. For the same reason, actions that change a list check the mode again afterwards and touch
 * the rows only if that list is still shown.
 */
#include "lists/ui/history_toview.h"

#include "lists/ui/library_common.h"

namespace vorlent::lists {

using app::u8;
using service::Json;

namespace {

constexpr int kHistoryToviewPageSize = 20;

constexpr const char* kHistoryTitle = "观看历史";
constexpr const char* kToviewTitle = "稍后再看";
constexpr const char* kRelatedTitle = "相关视频";

std::vector<app::ListColumn> video_columns_narrow_duration() {
  return {{u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 80}};
}

// An empty text or a zero id is passed to the client as absent. A video known only by aid 170 is
// sent as no bvid and 170, not as an empty bvid.
std::optional<std::string> opt_text(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}
std::optional<std::int64_t> opt_id(std::int64_t v) {
  return v == 0 ? std::nullopt : std::optional<std::int64_t>(v);
}

}  // namespace

void HistoryToview::register_modes(app::ModeRegistry& modes) {
  app::ModeEntry history;
  history.title = kHistoryTitle;
  history.load_more = [this] { _load_history_more(); };
  history.refresh = [this] { _show_history_list_page(1); };
  // Restoring passes Never, so going back does not itself add a history entry; the menu uses
  // UnlessSameMode instead.
  history.restore = [this](const app::NavState&) { _show_history_list(PushRule::Never); };
  modes.add(app::modes::kHistory, std::move(history));
  app::ModeEntry toview;
  toview.title = kToviewTitle;
  toview.load_more = [this] { _load_toview_more(); };
  toview.refresh = [this] { _show_toview_list_page(1); };
  toview.restore = [this](const app::NavState&) { _show_toview_list(PushRule::Never); };
  toview.on_delete = [this](int idx) {
    on_remove_toview(idx);
    return true;
  };
  modes.add(app::modes::kToview, std::move(toview));
  // Only a title is registered, so the related videos have no refresh or load-more handler of
  // their own.
  modes.add(app::modes::kRelated, {.title = kRelatedTitle});
}

// ---- history -------------------------------------------------------------------

void HistoryToview::on_view_history() { _show_history_list(PushRule::UnlessSameMode); }

// The caller picks the push rule, which lets the menu and the restore handler share this load.
void HistoryToview::_show_history_list(PushRule push) {
  ListSource src;
  src.mode = app::modes::kHistory;
  src.push = push;
  src.title_column = app::ListColumn{u8("标题"), 400};
  src.columns = {{u8("UP主"), 150}, {u8("观看时间"), 150}, {u8("时长"), 80}};
  src.busy_text = u8("正在获取观看历史...");
  // The menu load keeps mode_data as it was.
  if (!begin_list(shell_, src, shell_.mode_data)) return;
  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  load.fetch = [](service::BiliClient& c) { return to_page(history_rows(c.get_history(0, "", 0, "all", 30))); };
  load.on_done = [&s](const ListPage& page) {
    s.set_busy(false,
               u8(std::string(kHistoryTitle) + " " + std::to_string(service::int_at(page.info, "received", 0)) +
                  " 条"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "获取历史记录失败: ", e.message, true); };
  load_page(shell_, std::move(load));
}

void HistoryToview::_show_history_list_page(int page) {
  // Page numbers start at 1; zero and negative values are treated as the first page.
  if (page < 1) page = 1;
  ListSource src;
  src.mode = app::modes::kHistory;
  src.push = PushRule::Never;
  src.busy_text = u8("正在获取观看历史...");
  if (!begin_list(shell_, src, {{"page", page}, {"page_size", kHistoryToviewPageSize}})) return;
  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  load.fetch = [page](service::BiliClient& c) {
    // The request starts from the newest entry each time and asks for enough to reach the page:
    // page 3 asks for 20 * 3 = 60 entries, and page_slice takes the third 20. The cost of a
    // request therefore grows with the page number.
    Json reply = c.get_history(0, "", 0, "all", kHistoryToviewPageSize * page);
    return to_page(history_rows(page_slice(service::member(reply, "list"), page, kHistoryToviewPageSize), false));
  };
  load.on_done = [&s, page](const ListPage&) {
    s.set_busy(false, u8(std::string(kHistoryTitle) + " - 第 " + std::to_string(page) + " 页"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("获取历史记录失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void HistoryToview::on_clear_history_menu() {
  Shell* s = &shell_;
  run_action(
      shell_, [](service::BiliClient& c) { return c.clear_history(); },
      [s](Json) {
        s->show_info(u8("已清空观看历史"), u8("成功"));
        // The user may have opened another list while the request ran; that list must not be
        // emptied, though the success message is shown either way.
        if (s->mode != app::modes::kHistory) return;
        // Running loads are ended before the clearing, so a history page fetched earlier cannot
        // bring the old rows back.
        s->invalidate_list_loads();
        s->results.clear();
        if (s->list) s->list->clear();
        s->set_status(u8(std::string(kHistoryTitle) + " 0 条"));
      },
      "清空失败: ");
}

// ---- to-view -------------------------------------------------------------------

void HistoryToview::on_view_toview() { _show_toview_list(PushRule::UnlessSameMode); }

void HistoryToview::_show_toview_list(PushRule push) {
  ListSource src;
  src.mode = app::modes::kToview;
  src.push = push;
  // What a screen reader reads of a header matches the cells below it.
  src.title_column = app::ListColumn{u8("标题"), 400};
  src.columns = video_columns_narrow_duration();
  src.busy_text = u8("正在获取稍后再看列表...");
  // As in the history menu load, mode_data is passed back unchanged.
  if (!begin_list(shell_, src, shell_.mode_data)) return;
  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  load.fetch = [](service::BiliClient& c) { return to_page(toview_rows(toview_entries(c.get_toview_list()))); };
  load.on_done = [&s](const ListPage& page) {
    s.set_busy(false, u8(std::string(kToviewTitle) + " " +
                         std::to_string(service::int_at(page.info, "received", 0)) + " 个视频"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "获取稍后再看失败: ", e.message, true); };
  load_page(shell_, std::move(load));
}

void HistoryToview::_show_toview_list_page(int page) {
  if (page < 1) page = 1;
  ListSource src;
  src.mode = app::modes::kToview;
  src.push = PushRule::Never;
  src.busy_text = u8("正在获取稍后再看列表...");
  if (!begin_list(shell_, src, {{"page", page}, {"page_size", kHistoryToviewPageSize}})) return;
  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  load.fetch = [page](service::BiliClient& c) {
    Json reply = c.get_toview_list();
    // The whole list is fetched for each page and cut down here, so the page number does not reach
    // the service.
    ListPage p = to_page(toview_rows(page_slice(toview_entries(reply), page, kHistoryToviewPageSize)));
    // The total comes from the full reply, because the slice holds at most 20 entries.
    p.info["total"] = toview_total(reply);
    return p;
  };
  load.on_page = [&s, page](ListPage& p) {
    // Written again now that the total is known; the value given to begin_list had only the page
    // and its size.
    s.mode_data = {{"page", page}, {"total", p.info["total"]}, {"page_size", kHistoryToviewPageSize}};
  };
  load.on_done = [&s, page](const ListPage& p) {
    s.set_busy(false, u8(std::string(kToviewTitle) + " - 第 " + std::to_string(page) + " 页，共 " +
                         std::to_string(service::int_at(p.info, "total", 0)) + " 个视频"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("获取稍后再看失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void HistoryToview::on_add_toview(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  const VideoIds ids = video_ids_of(*row);
  // A row without either id, such as one that is not a video, is refused before any request is
  // made.
  if (ids.empty()) {
    shell_.show_error(u8("无法获取视频ID"), u8("错误"));
    return;
  }
  Shell* s = &shell_;
  run_action(
      shell_, [ids](service::BiliClient& c) { return c.add_toview(opt_text(ids.bvid), opt_id(ids.aid)); },
      [s](Json) { s->show_info(u8("已添加到稍后再看"), u8("成功")); }, "添加失败: ");
}

void HistoryToview::on_remove_toview(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  const VideoIds ids = video_ids_of(*row);
  if (ids.empty()) {
    shell_.show_error(u8("无法获取视频ID"), u8("错误"));
    return;
  }
  Shell* s = &shell_;
  run_action(
      shell_, [ids](service::BiliClient& c) { return c.del_toview(opt_text(ids.bvid), opt_id(ids.aid)); },
      [s, ids](Json) {
        // The message comes first and is shown whatever list is open; only the row removal depends
        // on the mode.
        s->show_info(u8("已从稍后再看移除"), u8("成功"));
        if (s->mode != app::modes::kToview) return;
        // The list may have been reloaded or shortened since the request
        // began: the video is found again by its ids, never by the index.
        if (auto at = find_video_row(s->results, ids)) {
          s->results.erase(s->results.begin() + static_cast<std::ptrdiff_t>(*at));
          // The list control and results share their indexes, so both must lose the same position.
          // The row count is checked because the control may hold fewer rows than results.
          if (s->list && static_cast<int>(*at) < s->list->row_count()) s->list->delete_row(static_cast<int>(*at));
        }
        // Set even when the video was not found, for instance after a reload that already left it
        // out, so the count still matches the rows shown.
        s->set_status(u8(std::string(kToviewTitle) + " " + std::to_string(s->results.size()) + " 个视频"));
      },
      "移除失败: ");
}

void HistoryToview::on_clear_toview_menu() {
  Shell* s = &shell_;
  run_action(
      shell_, [](service::BiliClient& c) { return c.clear_toview(); },
      [s](Json) {
        s->show_info(u8("已清空稍后再看"), u8("成功"));
        // Same rule as for clearing the history: only a to-view list still on screen is emptied.
        if (s->mode != app::modes::kToview) return;
        s->invalidate_list_loads();
        s->results.clear();
        if (s->list) s->list->clear();
        s->set_status(u8(std::string(kToviewTitle) + " 0 个视频"));
      },
      "清空失败: ");
}

// ---- related -------------------------------------------------------------------

void HistoryToview::on_view_related(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  // The ids are copied before begin_list runs, as that call empties the list row points into.
  const VideoIds ids = video_ids_of(*row);
  if (ids.empty()) {
    shell_.show_error(u8("无法获取视频ID"), u8("错误"));
    return;
  }
  ListSource src;
  src.mode = app::modes::kRelated;
  src.push = PushRule::Never;
  src.title_column = app::ListColumn{u8("标题"), 400};
  src.columns = video_columns_narrow_duration();
  if (!begin_list(shell_, src, shell_.mode_data)) return;
  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  load.select_first = false;
  load.fetch = [ids](service::BiliClient& c) {
    // Related videos go straight into toview_rows, without the toview_entries step that a to-view
    // reply needs, and so get the same row shape and columns.
    return to_page(toview_rows(c.get_video_related(opt_text(ids.bvid), opt_id(ids.aid))));
  };
  load.on_done = [&s](const ListPage& page) {
    s.set_busy(false, u8("显示相关视频 " + std::to_string(service::int_at(page.info, "received", 0)) + " 个"));
  };
  // A failure is reported after the old list has already been replaced, so the related view then
  // stays empty.
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("获取相关视频失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

}  // namespace vorlent::lists
