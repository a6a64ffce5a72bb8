/*
 * Runs the search box: it turns what the user typed into pages of rows in the shared list, and
 * lets the box browse and edit the keyword history. on_search sends a recognised video link or id
 * straight to VideoDirect; other text begins a new list whose pages _load_search_more requests one
 * at a time. search_page converts a reply into rows inside the fetch step, and the callbacks then
 * update shell_.mode_data and the status text. Browsing keeps its state on the shell:
 * search_history_index is -1 while no entry is shown, and search_history_temp holds the text to
 * put back when the history runs empty.
 */
#include "lists/ui/search.h"

#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "ui/text.h"
#include "common/log.h"
#include "lists/text_rules.h"
#include "lists/ui/video_direct.h"

namespace vorlent::lists {

using app::to_utf8;
using app::u8;
using service::Json;
using service::member;
using service::text_at;

namespace {

// Used both as the requested page size and as the divisor for total_pages, so the two must stay
// the same number.
constexpr int kSearchPageSize = 30;

// Starting above wxID_HIGHEST keeps these ids clear of the stock wxWidgets ones. The context menu
// appends its items and dispatches on them by the same values.
enum MenuId {
  kCut = wxID_HIGHEST + 901,
  kCopy,
  kPaste,
  kDelete,
  kSelectAll,
  kRemoveEntry,
  kClearAll,
};

// Entities are decoded before tags are stripped, so a tag that arrives written as entities is
// removed as well.
std::string clean_title(const Json& raw) { return strip_tags(decode_html_entities(service::as_text(raw))); }

// `primary` when the record has it, else `fallback`, else 0.
std::int64_t count_field(const Json& r, const char* primary, const char* fallback) {
  // Presence decides, not the value: a record with fans = 0 and fans_num = 12 gives 0.
  if (r.contains(primary)) return service::int_at(r, primary, 0);
  return service::int_at(r, fallback, 0);
}

// Unlike count_field, a primary text that is present but empty also falls through to the second
// key.
std::string text_or(const Json& r, const char* primary, const char* fallback) {
  std::string v = text_at(r, primary);
  return v.empty() ? text_at(r, fallback) : v;
}

bool is_modifier_alone(int key) {
  return key == WXK_SHIFT || key == WXK_CONTROL || key == WXK_ALT || key == WXK_RAW_CONTROL ||
         key == WXK_WINDOWS_LEFT || key == WXK_WINDOWS_RIGHT;
}

}  // namespace

// Four cells in both cases, matching the first column plus the three that on_search sets up. A
// user row puts its whole summary into the first cell and leaves the rest blank.
std::vector<std::string> search_cells(const ResultItem& item) {
  if (text_at(item, "type") == "user") return {text_at(item, "desc"), "", "", ""};
  return {text_at(item, "title"), text_at(item, "author"),
          date_text(service::int_at(item, "pubdate", 0), 0), duration_text(member(item, "duration"))};
}

ListPage search_page(const Json& data, const std::string& search_type) {
  ListPage page;
  // The count sits in page.count; real replies give numResults instead.
  std::int64_t count = service::int_at(member(data, "page"), "count", 0);
  if (count <= 0) count = service::int_at(data, "numResults", 0);
  page.info["count"] = count;
  const Json& result = member(data, "result");
  // A reply without a result array still returns its count, with no rows.
  if (!result.is_array()) return page;
  for (const Json& r : result) {
    if (!r.is_object()) continue;
    ResultItem item = Json::object();
    if (search_type == "bili_user") {
      std::string uname = clean_title(member(r, "uname"));
      std::int64_t fans = count_field(r, "fans", "fans_num");
      std::int64_t videos = count_field(r, "videos", "video_num");
      item["title"] = uname;
      // For uname Ann with 5 fans and 2 videos the text is "Ann：粉丝：5：视频：2个".
      item["desc"] = uname + "：粉丝：" + std::to_string(fans) + "：视频：" + std::to_string(videos) + "个";
      std::int64_t mid = service::int_at(r, "mid", 0);
      // The id is kept as text, empty when the reply has none. UserSpace takes an empty text as
      // missing and then looks for "uid".
      item["mid"] = mid != 0 ? std::to_string(mid) : "";
      item["fans"] = fans;
      item["videos"] = videos;
      item["type"] = "user";
    } else {
      std::int64_t pubdate = service::int_at(r, "pubdate", 0);
      if (pubdate == 0) continue;
      item["title"] = clean_title(member(r, "title"));
      item["bvid"] = text_or(r, "bvid", "bvids");
      item["author"] = text_or(r, "author", "uname");
      item["pubdate"] = pubdate;
      item["duration"] = normalize_duration(member(r, "duration"));
      item["type"] = "video";
    }
    // The cells are read from item first, because the next line moves it into the page.
    std::vector<std::string> cells = search_cells(item);
    page.rows.push_back({std::move(item), std::move(cells)});
  }
  return page;
}

SearchList::SearchList(Shell& shell, VideoDirect& direct) : shell_(shell), direct_(direct) {
  shell_.modes.add(app::modes::kSearch, {.title = app::titles::kSearchResults});
  // The callback holds this, so the object has to stay at its address for as long as the menu can
  // be opened. The box is checked again at the time of opening.
  show_menu = [this](wxMenu& menu) {
    if (shell_.search_ctrl) shell_.search_ctrl->PopupMenu(&menu);
  };
}

void SearchList::on_search() {
  if (!shell_.search_ctrl) return;
  std::string keyword = to_utf8(shell_.search_ctrl->GetValue());
  const char* ws = " \t\r\n\f\v";
  auto b = keyword.find_first_not_of(ws);
  // Trims both ends. For " abc " b is 1 and the last kept position is 3, so the length is 3 - 1 +
  // 1 = 3. Text made of whitespace alone becomes empty.
  keyword = b == std::string::npos ? "" : keyword.substr(b, keyword.find_last_not_of(ws) - b + 1);
  if (keyword.empty()) {
    shell_.show_info(u8("请输入关键词"), u8("提示"));
    return;
  }
  // This comes before the keyword and page are changed, so opening a video directly leaves the
  // shown search and its paging as they were, and the link does not enter the history.
  if (auto ref = parse_video_url_or_id(keyword)) {
    direct_.open(*ref);
    return;
  }

  search_keyword = keyword;
  // Zero means nothing requested yet; _load_search_more adds one first, so the first request is
  // for page 1.
  search_page = 0;
  if (shell_.player_config_manager) {
    try {
      shell_.player_config_manager->save_search_history(keyword);
    } catch (const std::exception& e) {
      // A failed save is logged and the search goes on.
      log_warning(std::string("saving the search history failed: ") + e.what());
    }
  }
  // The history is read again after the save so that browsing sees the stored order. The index and
  // the kept text belong to the earlier browsing and are reset with it.
  reload_history();
  shell_.search_history_index = -1;
  shell_.search_history_temp.clear();
  int choice = shell_.search_type_choice ? shell_.search_type_choice->GetSelection() : 0;
  // Choice 1 is users and 2 is live; everything else, including no selection (-1), means video.
  search_type = choice == 1 ? "bili_user" : choice == 2 ? "live" : "video";

  if (auto kind = shell_.search_kinds.find(search_type); kind != shell_.search_kinds.end()) {
    // Other kinds arrive in mode "search" with the list emptied; their own
    // lists take over from there.
    if (shell_.mode != "search") shell_._save_current_to_history();
    // Running loads are dropped before the list is emptied, so that a late page cannot add rows to
    // the new one.
    shell_.invalidate_list_loads();
    shell_.mode = "search";
    shell_.results.clear();
    if (shell_.list) shell_.list->clear();
    // A kind may be registered with an empty function; the list then just stays empty.
    if (kind->second) kind->second(keyword);
    return;
  }
  ListSource source;
  source.mode = "search";
  source.columns = {{u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 100}};
  source.busy_text = u8("搜索中…");
  // A new search ends the page of the previous one still loading.
  begin_list(shell_, source, {{"keyword", keyword}, {"search_type", search_type}});
  // This call returns at once while shell_.loading is set, so it has to follow begin_list, which
  // ends the previous load.
  _load_search_more();
}

// Starts a keyword over at page 1 with the current search_type. Unlike on_search it leaves the
// mode, the columns and the history alone, so the list must already be set up for search rows.
void SearchList::_search(const std::string& keyword) {
  shell_.invalidate_list_loads();
  shell_.results.clear();
  if (shell_.list) shell_.list->clear();
  search_keyword = keyword;
  search_page = 0;
  _load_search_more();
}

void SearchList::_load_search_more() {
  if (shell_.loading) return;
  search_page += 1;
  // The page, keyword and type are copied, so a search started in the meantime cannot change what
  // this request and its callbacks work with.
  const int page_no = search_page;
  const std::string keyword = search_keyword;
  const std::string type = search_type;
  shell_.set_busy(true, u8("搜索中…（第 ") + u8(std::to_string(page_no)) + u8(" 页）"));

  Shell& s = shell_;
  PageLoad load;
  load.fetch = [keyword, type, page_no](service::BiliClient& client) {
    // The qualifier is needed: inside this class the plain name search_page is the page counter,
    // not the function.
    return lists::search_page(client.search_videos(keyword, page_no, kSearchPageSize, type), type);
  };
  load.on_page = [&s, keyword, type](ListPage& page) {
    std::int64_t count = service::int_at(page.info, "count", 0);
    Json md = {{"search_order", "totalrank"}, {"keyword", keyword}, {"search_type", type}};
    if (count > 0) {
      // Rounds up: 61 results give (61 + 29) / 30 = 3 pages, and 60 give 89 / 30 = 2.
      md["total_pages"] = (count + kSearchPageSize - 1) / kSearchPageSize;
      md["total_count"] = count;
    } else {
      // No usable count came, so total_count is left out and the page number is a fixed value, not
      // a computed one.
      md["total_pages"] = 999;
    }
    s.mode_data = std::move(md);
  };
  load.on_done = [&s](const ListPage&) {
    s.set_busy(false);
    // Uses the size of the whole result list, so the number grows with each page loaded.
    s.set_status(u8("搜索累计：") + u8(std::to_string(s.results.size())) + u8(" 条"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8(e.service_error ? "搜索失败：" : "未知错误：") + u8(e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

// ---- history in the box -------------------------------------------------------

void SearchList::show_in_box(const std::string& text) {
  if (!shell_.search_ctrl) return;
  // ChangeValue, unlike SetValue, sends no text event, so handlers of user edits do not run for a
  // browsed entry.
  shell_.search_ctrl->ChangeValue(u8(text));
  shell_.search_ctrl->SetInsertionPointEnd();
}

void SearchList::reload_history() {
  try {
    // If reading throws, the assignment does not happen and the list in memory stays as it was.
    if (shell_.player_config_manager) shell_.search_history = shell_.player_config_manager->get_search_history();
  } catch (const std::exception& e) {
    log_warning(std::string("reading the search history failed: ") + e.what());
  }
}

void SearchList::remove_current_entry() {
  auto& hist = shell_.search_history;
  int& idx = shell_.search_history_index;
  if (idx < 0 || idx >= static_cast<int>(hist.size())) return;
  try {
    if (shell_.player_config_manager) shell_.player_config_manager->remove_search_history(hist[idx]);
  } catch (const std::exception& e) {
    log_warning(std::string("removing a search history entry failed: ") + e.what());
  }
  // hist refers to the shell's own list, so the checks below see the reloaded entries.
  reload_history();
  if (hist.empty()) {
    idx = -1;
    show_in_box(shell_.search_history_temp);
    return;
  }
  // The index keeps its place and so lands on the next entry. In a, b, c, removing index 1 shows
  // c; removing index 2 moves the index back to 1 and shows b.
  if (idx >= static_cast<int>(hist.size())) idx = static_cast<int>(hist.size()) - 1;
  show_in_box(hist[idx]);
}

bool SearchList::clear_all_entries() {
  if (!shell_.ask_yes_no(u8("确定要清除所有搜索历史吗？"), u8("确认"))) return false;
  try {
    if (shell_.player_config_manager) shell_.player_config_manager->clear_search_history();
  } catch (const std::exception& e) {
    log_warning(std::string("clearing the search history failed: ") + e.what());
  }
  shell_.search_history.clear();
  shell_.search_history_index = -1;
  show_in_box(shell_.search_history_temp);
  return true;
}

// Up moves to higher indexes, Down to lower ones. A handled key returns without Skip; a skipped
// one goes on to the box.
void SearchList::on_search_ctrl_key_down(wxKeyEvent& evt) {
  const int key = evt.GetKeyCode();
  auto& hist = shell_.search_history;
  int& idx = shell_.search_history_index;
  const int size = static_cast<int>(hist.size());
  // Keys handled here never reach the box, so the entry's own bindings
  // (focus moves, word deletion, cut) do not act on them.
  if (key == WXK_UP || key == WXK_NUMPAD_UP) {
    if (hist.empty()) {
      evt.Skip();
      return;
    }
    if (idx < 0) {
      // The first Up keeps what the user had typed before an entry overwrites it.
      shell_.search_history_temp = shell_.search_ctrl ? to_utf8(shell_.search_ctrl->GetValue()) : "";
      idx = 0;
      show_in_box(hist[0]);
    } else if (idx < size - 1) {
      ++idx;
      show_in_box(hist[idx]);
    }
    return;
  }
  if (key == WXK_DOWN || key == WXK_NUMPAD_DOWN) {
    if (idx > 0) {
      // The min covers a history that has become shorter than the index: with index 5 and 3
      // entries, Down goes to 2. With no entries left it gives -1 and nothing is shown.
      idx = std::min(idx, size) - 1;
      if (idx >= 0) show_in_box(hist[idx]);
      return;
    }
    if (idx < 0) {
      evt.Skip();
      return;
    }
    return;  // at the newest entry
  }
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    // Ctrl+Del removes the browsed entry and Shift+Del clears the history. Plain Del passes on to
    // the end of the method and edits the text.
    if (evt.ControlDown()) {
      if (idx >= 0) remove_current_entry();
      return;
    }
    if (evt.ShiftDown()) {
      if (!hist.empty()) clear_all_entries();
      return;
    }
  }
  // Ctrl or Shift arrives as a key press of its own before the combination. Letting it end the
  // browsing would reset the index before Ctrl+Del could use it.
  if (is_modifier_alone(key)) {
    evt.Skip();
    return;
  }
  // A key that gets this far ends the browsing, so the next Up stores the box text anew and starts
  // at entry 0.
  idx = -1;
  evt.Skip();
}

void SearchList::_search_ctrl_cut() {
  if (shell_.search_ctrl) shell_.search_ctrl->Cut();
}
void SearchList::_search_ctrl_copy() {
  if (shell_.search_ctrl) shell_.search_ctrl->Copy();
}
void SearchList::_search_ctrl_paste() {
  if (shell_.search_ctrl) shell_.search_ctrl->Paste();
}
void SearchList::_search_ctrl_delete() {
  if (!shell_.search_ctrl) return;
  long from = 0, to = 0;
  shell_.search_ctrl->GetSelection(&from, &to);
  if (from != to) shell_.search_ctrl->Remove(from, to);
}
void SearchList::_search_ctrl_select_all() {
  if (shell_.search_ctrl) shell_.search_ctrl->SelectAll();
}

void SearchList::_search_ctrl_clear_current_history() {
  auto& hist = shell_.search_history;
  int& idx = shell_.search_history_index;
  // Without browsing, the text in the box has to equal an entry exactly; its position then becomes
  // the index that remove_current_entry works on.
  if (idx < 0 && shell_.search_ctrl) {
    auto it = std::find(hist.begin(), hist.end(), to_utf8(shell_.search_ctrl->GetValue()));
    if (it == hist.end()) return;
    idx = static_cast<int>(it - hist.begin());
  }
  if (idx < 0 || idx >= static_cast<int>(hist.size())) return;
  // Copied because the removal reloads the history, and the closing message still needs the text.
  const std::string entry = hist[idx];
  if (!shell_.ask_yes_no(u8("确定要删除搜索历史「") + u8(entry) + u8("」吗？"), u8("确认"))) return;
  remove_current_entry();
  shell_.show_info(u8("已删除搜索历史「") + u8(entry) + u8("」"), u8("提示"));
}

void SearchList::_search_ctrl_clear_all_history() {
  if (shell_.search_history.empty()) return;
  if (clear_all_entries()) shell_.show_info(u8("已清除所有搜索历史"), u8("提示"));
}

void SearchList::on_search_ctrl_context_menu(wxContextMenuEvent&) {
  // Not skipped: the entry's own menu never opens.
  wxTextCtrl* box = shell_.search_ctrl;
  if (!box) return;
  long from = 0, to = 0;
  box->GetSelection(&from, &to);
  const bool selected = from != to;
  bool clipboard_text = false;
  // Opening fails while another program holds the clipboard, and Paste is then greyed out. Close
  // must follow a successful Open so that others can use it again.
  if (wxTheClipboard->Open()) {
    clipboard_text = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
    wxTheClipboard->Close();
  }
  const std::string text = to_utf8(box->GetValue());
  const auto& hist = shell_.search_history;
  // The same test that _search_ctrl_clear_current_history applies, so the item is enabled when the
  // command has an entry to act on.
  const bool current_entry = shell_.search_history_index >= 0 ||
                             std::find(hist.begin(), hist.end(), text) != hist.end();

  wxMenu menu;
  menu.Append(kCut, u8("剪切(&T)\tCtrl+X"))->Enable(selected);
  menu.Append(kCopy, u8("复制(&C)\tCtrl+C"))->Enable(selected);
  menu.Append(kPaste, u8("粘贴(&P)\tCtrl+V"))->Enable(clipboard_text);
  menu.AppendSeparator();
  menu.Append(kDelete, u8("删除(&D)\tDel"))->Enable(selected);
  menu.Append(kSelectAll, u8("全选(&A)\tCtrl+A"))->Enable(!text.empty());
  menu.AppendSeparator();
  menu.Append(kRemoveEntry, u8("删除当前历史项(&R)\tCtrl+Del"))->Enable(current_entry);
  menu.Append(kClearAll, u8("清除所有历史(&L)\tShift+Del"))->Enable(!hist.empty());
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    switch (e.GetId()) {
      case kCut: _search_ctrl_cut(); break;
      case kCopy: _search_ctrl_copy(); break;
      case kPaste: _search_ctrl_paste(); break;
      case kDelete: _search_ctrl_delete(); break;
      case kSelectAll: _search_ctrl_select_all(); break;
      case kRemoveEntry: _search_ctrl_clear_current_history(); break;
      case kClearAll: _search_ctrl_clear_all_history(); break;
      default: e.Skip();
    }
  });
  // The menu is a local object, so a replacement for show_menu must not keep it after returning.
  if (show_menu) show_menu(menu);
}

void SearchList::save_extras(service::Json& saved) const {
  saved["keyword"] = search_keyword;
  // An empty type is saved as "video", the same default the member starts with.
  saved["search_type"] = search_type.empty() ? "video" : search_type;
}

}  // namespace vorlent::lists
