/*
 * Rebuilds earlier lists from a saved NavState when the user goes back. Four of the redraws share
 * one path: reset the shell, set the columns, append rows made from the saved results, write the
 * status, and put the selection back last, when the rows exist. The user space has its own path,
 * because depending on its saved mode data it either draws the saved rows or hands over to one of
 * two hooks. Those hooks must be set by the owner; an empty one is skipped and nothing is loaded.
 */
#include "lists/ui/saved_lists.h"

#include <wx/choice.h>
#include <wx/textctrl.h>

#include "ui/text.h"
#include "lists/text_rules.h"
#include "lists/ui/favorites.h"
#include "lists/ui/follow_lists.h"
#include "lists/ui/user_space.h"

namespace vorlent::lists {

using app::kind_of;
using app::u8;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {


// The saved total, or the number of rows shown when none was saved. With 20 rows and a total of
// 120 the followings status reads "20/120"; without a total it reads "20/20".
std::string count_of(const Json& mode_data, const char* key, size_t shown) {
  const Json& v = member(mode_data, key);
  return v.is_null() ? std::to_string(shown) : service::as_text(v, std::to_string(shown));
}

}  // namespace

std::optional<std::vector<std::string>> search_row_cells(const ResultItem& row) {
  std::string kind = kind_of(row);
  if (kind == "video")
    return std::vector<std::string>{text_at(row, "title"), text_at(row, "author"),
                                    date_text(int_at(row, "pubdate", 0), 0),
                                    duration_text(member(row, "duration"))};
  // A user row fills only the first cell and leaves three blank to match the four columns. "desc"
  // wins whenever the key exists, even if its text is empty.
  if (kind == "user")
    return std::vector<std::string>{row.contains("desc") ? text_at(row, "desc") : text_at(row, "title"),
                                    "", "", ""};
  return std::nullopt;
}

// Mode data that is not an object becomes an empty one, so later lookups by key find nothing and
// fall to their defaults.
void SavedLists::reset(const app::NavState& state) {
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  shell_.mode = state.mode;
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
}

void SavedLists::redraw_search(const app::NavState& state) {
  reset(state);
  if (shell_.list)
    shell_.list->set_columns({{u8("标题"), 300}, {u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 100}});
  std::vector<ListRow> rows;
  // Rows for which search_row_cells returns nothing are left out of both the list and the results.
  for (const ResultItem& r : state.results)
    if (auto cells = search_row_cells(r)) rows.push_back({r, std::move(*cells)});
  append_rows(shell_, rows);
  const std::string keyword = text_at(state.mode_data, "keyword");
  shell_.set_status(u8("搜索：") + u8(keyword));
  if (!keyword.empty()) {
    // ChangeValue, unlike SetValue, sends no text event, so putting the keyword back does not look
    // like typing.
    if (shell_.search_ctrl) shell_.search_ctrl->ChangeValue(u8(keyword));
    // Entry 1 is the user search; any other saved type, or none, selects entry 0.
    if (shell_.search_type_choice)
      shell_.search_type_choice->SetSelection(text_at(state.mode_data, "search_type") == "bili_user" ? 1 : 0);
  }
  restore_selection(shell_, state.selected_index, state.top_index);
}

void SavedLists::redraw_followings(const app::NavState& state) {
  reset(state);
  if (shell_.list) shell_.list->replace_columns_after_first({{u8("签名"), 400}, {u8("关注时间"), 120}});
  std::vector<ListRow> rows;
  for (const ResultItem& r : state.results) {
    if (kind_of(r) != "user") continue;
    std::string sign = text_at(r, "sign");
    // An empty signature gets a stock sentence here, while the followers list leaves the cell
    // blank.
    if (sign.empty()) sign = "这个人很懒,什么都没有写";
    rows.push_back({r, {text_at(r, "title"), sign, local_time_text(int_at(r, "mtime", 0), "%Y-%m-%d", "未知")}});
  }
  append_rows(shell_, rows);
  size_t shown = shell_.results.size();
  shell_.set_status(u8(std::string(kFollowingsTitle) + " " + std::to_string(shown) + "/" +
                       count_of(shell_.mode_data, "total", shown) + " 个"));
  if (shell_.list) {
    // Sizing needs the rows in place. The signature column is then held to at least 500: a fitted
    // width of 320 becomes 500, and 640 stays.
    for (int c = 0; c < 3; ++c) shell_.list->size_column_to_contents(c);
    if (shell_.list->column_width(1) < 500) shell_.list->set_column_width(1, 500);
  }
  restore_selection(shell_, state.selected_index, state.top_index);
}

void SavedLists::redraw_followers(const app::NavState& state) {
  reset(state);
  if (shell_.list) shell_.list->replace_columns_after_first({{u8("签名"), 200}});
  std::vector<ListRow> rows;
  for (const ResultItem& r : state.results)
    if (kind_of(r) == "user") rows.push_back({r, {text_at(r, "title"), text_at(r, "sign")}});
  append_rows(shell_, rows);
  size_t shown = shell_.results.size();
  shell_.set_status(u8(std::string(kFollowersTitle) + " " + std::to_string(shown) + "/" +
                       count_of(shell_.mode_data, "total", shown) + " 个"));
  restore_selection(shell_, state.selected_index, state.top_index);
}

void SavedLists::redraw_favorites(const app::NavState& state) {
  reset(state);
  if (shell_.list) shell_.list->replace_columns_after_first({{u8("视频数"), 80}, {u8("创建时间"), 120}});
  std::vector<ListRow> rows;
  for (const ResultItem& r : state.results)
    if (kind_of(r) == "favorite_folder")
      rows.push_back({r, {text_at(r, "title"), std::to_string(int_at(r, "media_count", 0)),
                          text_at(r, "time_str")}});
  append_rows(shell_, rows);
  // The status counts the folders saved in the mode data, not the rows drawn; without an array
  // there it shows 0.
  const Json& folders = member(shell_.mode_data, "folders");
  shell_.set_status(
      u8(std::string(kFavoritesTitle) + " " + std::to_string(folders.is_array() ? folders.size() : 0) + " 个"));
  restore_selection(shell_, state.selected_index, state.top_index);
}

// Tests the saved state in a fixed order: inside a collection, then no content type (the options
// menu), then the collections list, and last the lists drawn from saved rows. The first three
// return early, so the drawing at the end is reached only with another content type.
void SavedLists::restore_user_space(const app::NavState& state) {
  shell_.invalidate_list_loads();
  if (shell_.list) shell_.list->clear();
  // The saved rows become the results right away, unlike in reset, so a branch that draws through
  // append_rows has to clear them first.
  shell_.results = state.results;
  shell_.mode_data = state.mode_data.is_object() ? state.mode_data : Json::object();
  shell_.mode = "user_space";
  // Refers to the saved state, not the shell's copy, so changing the copy below does not alter
  // what is read here.
  const Json& md = state.mode_data;
  const std::int64_t mid = int_at(md, "mid", 0);
  const bool has_uname = md.contains("uname");
  const std::string uname = text_at(md, "uname");

  const Json& in_collection = member(md, "in_collection");
  if (in_collection.is_boolean() && in_collection.get<bool>()) {
    // Going back from inside a collection leads to the collections list, loaded again from page 1.
    // The flag is cleared first so that the next restore does not take this branch again.
    shell_.mode_data["in_collection"] = false;
    if (mid != 0 && has_uname && load_user_collections)
      load_user_collections(mid, uname, 1, state.selected_index, state.top_index);
    return;
  }
  const std::string content_type = text_at(md, "content_type");
  if (content_type.empty()) {
    bool has_options = false;
    for (const auto& r : state.results) has_options |= text_at(r, "type") == "user_content_option";
    if (has_options) {
      // append_rows fills the results as well as the list, so without this the options would be
      // held twice. The loop reads the saved rows for the same reason.
      shell_.results.clear();
      std::vector<ListRow> rows;
      for (const auto& r : state.results)
        if (text_at(r, "type") == "user_content_option") rows.push_back({r, {text_at(r, "title"), ""}});
      append_rows(shell_, rows);
      shell_.set_status(u8((has_uname ? uname : std::string("未知用户")) + " - 选择要查看的内容"));
      restore_selection(shell_, state.selected_index, state.top_index);
    } else if (show_user_content_options) {
      // No option rows were saved, so the whole state goes to the hook.
      show_user_content_options(state);
    }
    return;
  }
  if (content_type == "collections") {
    if (mid != 0 && has_uname && load_user_collections) {
      // A missing, zero or negative page becomes 1.
      std::int64_t page = int_at(md, "page", 1);
      load_user_collections(mid, uname, static_cast<int>(page > 0 ? page : 1), state.selected_index,
                            state.top_index);
    }
    return;
  }
  // The results are already set, so only the lines are added here, straight to the list. Videos
  // get their creation time in brackets after the title and dynamics their saved time text; other
  // kinds show the title alone.
  for (const auto& r : shell_.results) {
    std::string kind = kind_of(r);
    std::string cell = text_at(r, "title");
    if (kind == "video")
      cell += " (" + local_time_text(int_at(r, "created", 0), "%Y-%m-%d %H:%M", "-") + ")";
    else if (kind == "dynamic")
      cell += " (" + text_at(r, "time_str") + ")";
    if (shell_.list) shell_.list->append_row({u8(cell), wxString()});
  }
  size_t shown = shell_.results.size();
  // Videos show "shown/total", dynamics only the number shown. Another content type leaves the
  // status as it was.
  if (content_type == "videos")
    shell_.set_status(
        u8(space_title(uname, "videos") + " " + std::to_string(shown) + "/" + count_of(md, "total", shown) + " 个"));
  else if (content_type == "dynamics")
    shell_.set_status(u8(space_title(uname, "dynamics") + " " + std::to_string(shown) + " 条"));
  restore_selection(shell_, state.selected_index, state.top_index, false);
}

}  // namespace vorlent::lists
