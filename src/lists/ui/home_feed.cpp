/*
 * Turns batches of the home feed into list rows and keeps the counters needed to ask for the next
 * batch. A first load picks the column layout from the configured feed, resets the paging state
 * and then goes through the load-more path, so both share one fetch. Each batch passes through
 * home_page, which filters items and builds cells, and the ids it reports are collected for the
 * next web request. Coming back to the list relies on save_extras writing the same keys that the
 * restore reads.
 */
#include "lists/ui/home_feed.h"

#include <algorithm>

#include "ui/text.h"
#include "common/log.h"
#include "lists/text_rules.h"

namespace vorlent::lists {

using app::u8;
using service::Json;

namespace {
constexpr const char* kHomeTitle = "首页";
}  // namespace

std::vector<app::ListColumn> home_columns(bool has_pubdate) {
  if (has_pubdate) return {{u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 100}};
  return {{u8("UP主"), 150}, {u8("时长"), 100}};
}

// The order has to match home_columns, which leaves out the title column: the web layout gives
// four cells for its three columns, the app layout three for its two.
std::vector<std::string> home_cells(const ResultItem& item, bool has_pubdate) {
  std::vector<std::string> cells{service::text_at(item, "title"), service::text_at(item, "author")};
  if (has_pubdate) cells.push_back(date_text(service::int_at(item, "pubdate", 0)));
  cells.push_back(duration_text(service::member(item, "duration")));
  return cells;
}

ListPage home_page(const Json& feed, bool has_pubdate) {
  ListPage page;
  Json ids = Json::array();
  const Json& expose = service::member(feed, "expose_ids");
  if (expose.is_array())
    for (const Json& id : expose)
      if (std::int64_t v = service::as_int(id, 0); v != 0) ids.push_back(v);
  // Ids that read as 0 are dropped, so [5, 0, 7] becomes [5, 7]. They are stored before the items
  // check, so a feed without an items array still passes its ids on.
  page.info["expose_ids"] = std::move(ids);
  const Json& items = service::member(feed, "items");
  if (!items.is_array()) return page;
  for (const Json& it : items) {
    if (!it.is_object() || service::int_at(it, "pubdate", 0) == 0) continue;
    ResultItem item = it;
    // The normalized duration goes back into the item, so a restore can rebuild the cells from the
    // saved item alone.
    item["duration"] = normalize_duration(service::member(it, "duration"));
    std::vector<std::string> cells = home_cells(item, has_pubdate);
    page.rows.push_back({std::move(item), std::move(cells)});
  }
  return page;
}

HomeFeed::HomeFeed(Shell& shell) : shell_(shell) { shell_.modes.add(app::modes::kHome, {.title = kHomeTitle}); }

void HomeFeed::_load_home_first() {
  // The feed mode is read anew at every first load; a settings failure means
  // the default web feed.
  std::string feed_mode = "web";
  try {
    if (shell_.player_config_manager) feed_mode = shell_.player_config_manager->get_home_feed_mode();
  } catch (const std::exception& e) {
    log_warning(std::string("home feed mode: ") + e.what());
  }
  home_has_pubdate = feed_mode != "app";
  ListSource source;
  source.mode = "home";
  source.push = PushRule::Never;
  source.columns = home_columns(home_has_pubdate);
  // A first load takes over from any running batch, F5 during a batch
  // included, and asks for batch 1 itself.
  begin_list(shell_, source);
  home_fresh_idx = 0;
  home_brush = 0;
  home_last_ids.clear();
  _load_home_more();
}

// Returns before touching the counters while a load is running, so they advance once per request
// sent.
void HomeFeed::_load_home_more() {
  if (shell_.loading) return;
  home_fresh_idx += 1;
  home_brush += 1;
  // The fetch captures only these copies, so a reset or restore in the meantime cannot change the
  // request it makes.
  const std::int64_t fresh_idx = home_fresh_idx;
  const std::int64_t brush = home_brush;
  const std::vector<std::int64_t> last_ids = home_last_ids;
  const int ps = home_ps;
  const bool has_pubdate = home_has_pubdate;
  std::string feed_mode = "web";
  try {
    if (shell_.player_config_manager) feed_mode = shell_.player_config_manager->get_home_feed_mode();
  } catch (const std::exception& e) {
    log_warning(std::string("home feed mode: ") + e.what());
  }
  shell_.set_busy(true, u8("加载首页…（第 ") + u8(std::to_string(fresh_idx)) + u8(" 批）"));

  Shell& s = shell_;
  PageLoad load;
  load.fetch = [=](service::BiliClient& client) {
    Json feed = feed_mode == "app" ? client.home_feed_app(fresh_idx, 1)
                                   : client.home_feed(fresh_idx, brush, last_ids, ps);
    return home_page(feed, has_pubdate);
  };
  // Ids pile up over the batches; the next web request sends them all, while the app feed request
  // takes only the batch number.
  load.on_page = [this](ListPage& page) {
    for (const Json& id : page.info["expose_ids"]) home_last_ids.push_back(service::as_int(id, 0));
  };
  load.on_done = [&s](const ListPage&) {
    s.set_busy(false);
    s.set_status(u8("首页已加载：") + u8(std::to_string(s.results.size())) + u8(" 条"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    if (e.service_error) s.set_status(u8("首页加载失败：") + u8(e.message));
  };
  load_page(shell_, std::move(load));
}

void HomeFeed::_restore_home_state(const app::NavState& prev_state) {
  try {
    const Json& md = prev_state.mode_data;
    shell_.invalidate_list_loads();
    // With a saved index of 3 the next load-more asks for batch 4; a missing key counts as 1, as
    // if one batch had been shown.
    home_fresh_idx = service::int_at(md, "home_fresh_idx", 1);
    home_brush = service::int_at(md, "home_brush", 1);
    home_last_ids.clear();
    const Json& ids = service::member(md, "home_last_ids");
    if (ids.is_array())
      for (const Json& id : ids)
        if (std::int64_t v = service::as_int(id, 0); v != 0) home_last_ids.push_back(v);

    shell_.results.clear();
    shell_.mode = "home";
    shell_.mode_data = md.is_object() ? md : Json::object();
    if (shell_.list) shell_.list->replace_columns_after_first(home_columns(home_has_pubdate));
    std::vector<ListRow> rows;
    for (const ResultItem& item : prev_state.results)
      rows.push_back({item, home_cells(item, home_has_pubdate)});
    append_rows(shell_, rows);
    restore_selection(shell_, prev_state.selected_index, prev_state.top_index);
    shell_.set_status(u8(kHomeTitle));
  } catch (const std::exception& e) {
    log_warning(std::string("restoring the home list failed: ") + e.what());
    _load_home_first();
  }
}

// A counter of 0 means no batch was requested yet and is saved as 1, the same value the restore
// falls back to.
void HomeFeed::save_extras(service::Json& saved) const {
  saved["home_fresh_idx"] = home_fresh_idx != 0 ? home_fresh_idx : 1;
  saved["home_brush"] = home_brush != 0 ? home_brush : 1;
  saved["home_last_ids"] = home_last_ids;
}

}  // namespace vorlent::lists
