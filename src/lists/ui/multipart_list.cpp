/*
 * Turns a video's part list into rows and swaps them in for the list on screen. Showing first
 * pushes the current list to the history stack, then builds rows from the service's JSON and
 * records the new mode and its data in the shell. Restoring skips that build and draws the saved
 * items again through the same row_of and draw_rows, so both paths give identical lines.
 */
#include "lists/ui/multipart_list.h"

#include "ui/text.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {

const std::vector<app::ListColumn>& part_columns() {
  static const std::vector<app::ListColumn> columns{{u8("名称"), 300}, {u8("时长"), 100}};
  return columns;
}

// Sets the columns before the rows go in. The list control may be absent; the rows are still
// passed to append_rows.
void draw_rows(Shell& shell, std::vector<ListRow>& rows) {
  if (shell.list) shell.list->set_columns(part_columns());
  append_rows(shell, rows);
}

// The title already carries its "P2 " prefix, so a restored item needs no renumbering; the
// duration text is worked out afresh from the stored seconds.
ListRow row_of(const ResultItem& item) {
  return {item, {text_at(item, "title"), part_duration_text(int_at(item, "duration", 0))}};
}

}  // namespace

// Minutes are not folded into hours: 3725 seconds gives "62分05秒". Seconds are padded only after a
// minute part, so 5 seconds is "5秒".
std::string part_duration_text(std::int64_t seconds) {
  std::int64_t m = seconds / 60, s = seconds % 60;
  if (m > 0) return std::to_string(m) + "分" + (s < 10 ? "0" : "") + std::to_string(s) + "秒";
  return std::to_string(s) + "秒";
}

std::vector<ListRow> multipart_rows(const std::string& bvid, std::int64_t aid, const Json& pagelist) {
  std::vector<ListRow> rows;
  if (!pagelist.is_array()) return rows;
  std::int64_t position = 0;
  for (const Json& entry : pagelist) {
    // Counts skipped entries too. If the second of three entries has no cid and the third has no
    // page number, the third still becomes P3.
    ++position;
    std::int64_t cid = int_at(entry, "cid", 0);
    if (cid == 0) continue;
    std::int64_t page = int_at(entry, "page", 0);
    if (page == 0) page = position;
    std::string part = text_at(entry, "part");
    if (part.empty()) part = "第" + std::to_string(page) + "部分";
    std::int64_t duration = int_at(entry, "duration", 0);
    ResultItem item = Json::object();
    item["title"] = "P" + std::to_string(page) + " " + part;
    item["bvid"] = bvid;
    // An aid of 0 means unknown and is stored as null.
    item["aid"] = aid != 0 ? Json(aid) : Json(nullptr);
    item["cid"] = cid;
    item["page"] = page;
    item["duration"] = duration;
    item["part"] = part;
    item["type"] = "multipart_selection";
    rows.push_back(row_of(item));
  }
  return rows;
}

void show_multipart_selection(Shell& shell, const std::string& bvid, std::int64_t aid,
                              const std::string& title, const Json& pagelist) {
  // Read before anything is cleared. No selection (-1) or a failing control both end as row 0.
  int selected = 0;
  try {
    if (shell.list) selected = std::max(0, shell.list->selected_index());
  } catch (...) {
    selected = 0;
  }
  // Has to come before the mode, results and rows are replaced, since it saves the list still on
  // show. The entry it pushes is the one the extras are then written to.
  shell._save_current_to_history_at(selected);
  // The extras let Backspace redraw the earlier list without a fetch.
  if (const app::ModeEntry* shown = shell.modes.find(shell.mode); shown && shown->save_extras)
    shown->save_extras(shell.history_stack.back().mode_data);

  shell.invalidate_list_loads();
  shell.results.clear();
  if (shell.list) shell.list->clear();
  std::vector<ListRow> rows = multipart_rows(bvid, aid, pagelist);
  const size_t count = rows.size();
  draw_rows(shell, rows);
  shell.mode = "multipart_selection";
  shell.mode_data = Json::object();
  shell.mode_data["bvid"] = bvid;
  shell.mode_data["aid"] = aid != 0 ? Json(aid) : Json(nullptr);
  shell.mode_data["title"] = title;
  // Anything but an array is stored as an empty one, matching the empty row list built from it.
  shell.mode_data["pagelist"] = pagelist.is_array() ? pagelist : Json::array();
  shell.set_status(u8(kMultipartTitle) + u8(" - ") + u8(title) + u8(" (") + u8(std::to_string(count)) +
                   u8(" 个分级)"));
  // With no usable parts, selection and focus are left alone and the status reports 0.
  if (count > 0 && shell.list) {
    shell.list->focus_row(0);
    shell.list->select(0);
    shell.list->ensure_visible(0);
    shell.list->set_focus();
  }
}

void restore_multipart_selection(Shell& shell, const app::NavState& state) {
  shell.invalidate_list_loads();
  shell.results.clear();
  if (shell.list) shell.list->clear();
  shell.mode = state.mode;
  shell.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  std::vector<ListRow> rows;
  for (const ResultItem& item : state.results) rows.push_back(row_of(item));
  draw_rows(shell, rows);
  // Comes after the rows are drawn, as the saved indexes refer to them.
  restore_selection(shell, state.selected_index, state.top_index);
  shell.set_status(u8("返回上一级"));
}

}  // namespace vorlent::lists
