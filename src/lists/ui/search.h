#pragma once
// The search row: video and user search in the main list, page by page, the
// keyword history of the box with its keys and context menu.
#include <wx/event.h>

#include <functional>
#include <string>

#include "app/shell/list_source.h"

class wxMenu;

namespace vorlent::lists {

class VideoDirect;

// One page of a search reply as rows: user rows for "bili_user", video rows
// otherwise (a video without a publication date is left out).
// `info.count` holds the reply's total count, 0 when it gives none.
ListPage search_page(const service::Json& data, const std::string& search_type);
// The texts of a search row's cells.
std::vector<std::string> search_cells(const ResultItem& item);

class SearchList {
 public:
  SearchList(Shell& shell, VideoDirect& direct);

  void on_search();
  void _search(const std::string& keyword);
  void _load_search_more();
  void on_search_ctrl_key_down(wxKeyEvent& evt);
  void on_search_ctrl_context_menu(wxContextMenuEvent& evt);

  void _search_ctrl_cut();
  void _search_ctrl_copy();
  void _search_ctrl_paste();
  void _search_ctrl_delete();
  void _search_ctrl_select_all();
  void _search_ctrl_clear_current_history();
  void _search_ctrl_clear_all_history();

  // What the part list keeps of the shown results, so that Backspace redraws them.
  void save_extras(service::Json& saved) const;

  // The search shown and its paging.
  std::string search_keyword;
  int search_page = 0;
  int search_page_size = 30;
  std::string search_type = "video";

  // Shows the box's menu; the default pops it up at the box. Tests replace it.
  std::function<void(wxMenu&)> show_menu;

 private:
  void show_in_box(const std::string& text);
  void reload_history();
  // Removes the entry at the browsing index; the box follows the history.
  void remove_current_entry();
  // Asks, then clears the stored history; true on yes.
  bool clear_all_entries();

  Shell& shell_;
  VideoDirect& direct_;
};

}  // namespace vorlent::lists
