#pragma once
// The main list: GTK's own tree view (through wxDataViewListCtrl), which a
// screen reader reads as a table with cells. The rest of the program sees
// rows of texts and row indexes only.
#include <wx/dataview.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/list_column.h"

namespace vorlent::app {

class MainList {
 public:
  MainList(wxWindow* parent, wxWindowID id = wxID_ANY, long style = wxDV_SINGLE | wxDV_ROW_LINES);

  wxDataViewListCtrl* control() const { return ctrl_; }

  void set_columns(const std::vector<ListColumn>& columns);
  // Keeps column 0, the title column "标题", at its width, and replaces
  // every other column; the rows are deleted.
  void replace_columns_after_first(const std::vector<ListColumn>& columns);
  // The column at `col` (of every set of columns to come, and of the one
  // shown) takes the room the others leave, at least kLeastFillWidth; the
  // width it is given is kept for columns() but not drawn. -1: none.
  void set_fill_column(int col);
  static constexpr int kLeastFillWidth = 120;
  wxString column_title(int col) const;
  // The columns as they stand, with the widths they were given.
  std::vector<ListColumn> columns() const;
  // Widths fitting the cells' texts (at least the title's).
  void size_column_to_contents(int col);
  int column_count() const;
  // The width the column was given, never the one the toolkit allocated
  // (which is 0 or less before the list is drawn).
  int column_width(int col) const;
  void set_column_width(int col, int width);

  void clear();
  void append_row(const std::vector<wxString>& cells);
  void delete_row(int row);
  void set_text(int row, int col, const wxString& text);
  wxString text(int row, int col) const;
  int row_count() const;

  // First selected row, -1 when none.
  int selected_index() const;
  void select(int row);
  void unselect_all();
  void focus_row(int row);
  void ensure_visible(int row);
  int top_row() const;
  void set_focus();

  // True once after the list was emptied (cleared, new columns, its last
  // row deleted) and has rows again; the title the list then gets is the
  // one it is read by.
  bool take_refilled();

  // Callbacks with the row index. The menu opens on a right click, and on
  // the Menu key and Shift+F10 for the first selected row (none without a
  // selection); those keys reach on_key_down only when there is no menu.
  std::function<void(int)> on_activated;
  std::function<void(int)> on_focused;
  std::function<void(int)> on_context_menu;
  std::function<void(wxKeyEvent&)> on_key_down;

 private:
  void draw_width(int col);

  wxDataViewListCtrl* ctrl_;
  std::vector<int> widths_;  // as given, one per column
  int fill_column_ = -1;
  bool emptied_ = false;
};

}  // namespace vorlent::app
