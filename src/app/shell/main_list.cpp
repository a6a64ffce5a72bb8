/*
 * Wraps a wxDataViewListCtrl so that callers deal in row and column indexes, and turns its events
 * into the std::function callbacks. Widths live in two places: widths_ holds what callers asked
 * for, in step with the control's columns, and draw_width passes them on, except for the fill
 * column. emptied_ links the calls that empty the list with take_refilled.
 */
#include "app/shell/main_list.h"

#include <algorithm>

#include "platform/ui/list_columns.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::app {

namespace {

bool is_menu_key(const wxKeyEvent& e) {
  const int key = e.GetKeyCode();
  if (key == WXK_MENU || key == WXK_WINDOWS_MENU) return true;
  // The modifiers must be Shift alone, so Ctrl+Shift+F10 stays an ordinary key.
  return key == WXK_F10 && e.GetModifiers() == wxMOD_SHIFT;
}

}  // namespace

MainList::MainList(wxWindow* parent, wxWindowID id, long style)
    : ctrl_(new wxDataViewListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style)) {
  platform::disable_type_ahead(ctrl_);
  // An event that names no row arrives as -1, which the callbacks must accept.
  auto row_of = [this](const wxDataViewItem& item) {
    return item.IsOk() ? ctrl_->ItemToRow(item) : -1;
  };
  ctrl_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this, row_of](wxDataViewEvent& e) {
    if (on_activated) on_activated(row_of(e.GetItem()));
  });
  ctrl_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this, row_of](wxDataViewEvent& e) {
    if (on_focused) on_focused(row_of(e.GetItem()));
    e.Skip();
  });
  ctrl_->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this, row_of](wxDataViewEvent& e) {
    if (on_context_menu) on_context_menu(row_of(e.GetItem()));
  });
  ctrl_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (on_context_menu && is_menu_key(e)) {
      const int row = selected_index();
      // Queued: the menu runs a loop of its own, which should not start
      // inside the key's handler. The control drops the call if it goes.
      if (row >= 0) ctrl_->CallAfter([menu = on_context_menu, row] { menu(row); });
      return;
    }
    // The callback decides about Skip: a key it handles without skipping does not reach the tree
    // view, so an arrow key kept there moves nothing.
    if (on_key_down)
      on_key_down(e);
    else
      e.Skip();
  });
}

// Rows go before columns, since each row stores one value per column. The fill column is
// remembered by index and applied again to the new set; when the set is too small for it, the
// index waits for a later one.
void MainList::set_columns(const std::vector<ListColumn>& columns) {
  ctrl_->DeleteAllItems();
  emptied_ = true;
  ctrl_->ClearColumns();
  widths_.clear();
  for (const auto& c : columns) {
    ctrl_->AppendTextColumn(c.title, wxDATAVIEW_CELL_INERT, c.width);
    widths_.push_back(c.width);
  }
  if (fill_column_ >= 0 && fill_column_ < column_count()) {
    platform::let_column_fill(ctrl_->GetColumn(static_cast<unsigned>(fill_column_)));
    draw_width(fill_column_);
  }
}

void MainList::set_fill_column(int col) {
  fill_column_ = col;
  if (col < 0 || col >= column_count()) return;
  platform::let_column_fill(ctrl_->GetColumn(static_cast<unsigned>(col)));
  draw_width(col);
}

// A fill column given 500 is set to 120 (kLeastFillWidth) here, while widths_ still says 500 for
// columns().
void MainList::draw_width(int col) {
  const int width = col == fill_column_ ? kLeastFillWidth : widths_[static_cast<size_t>(col)];
  ctrl_->GetColumn(static_cast<unsigned>(col))->SetWidth(width);
}

void MainList::replace_columns_after_first(const std::vector<ListColumn>& columns) {
  // The lists that keep column 0 show titles there; a list that named it
  // otherwise (a menu, the parts of a video) must not lend its name.
  std::vector<ListColumn> all{{wxString::FromUTF8("标题"), column_count() > 0 ? column_width(0) : 500}};
  all.insert(all.end(), columns.begin(), columns.end());
  set_columns(all);
}

wxString MainList::column_title(int col) const {
  if (col < 0 || col >= column_count()) return {};
  return ctrl_->GetColumn(static_cast<unsigned>(col))->GetTitle();
}

std::vector<ListColumn> MainList::columns() const {
  std::vector<ListColumn> out;
  for (int c = 0; c < column_count(); ++c) out.push_back({column_title(c), column_width(c)});
  return out;
}

// Takes the widest of the title and the cells and adds 24 pixels: a title of 60 and a longest text
// of 140 give 164. For the fill column only the recorded width changes.
void MainList::size_column_to_contents(int col) {
  if (col < 0 || col >= column_count()) return;
  int width = ctrl_->GetTextExtent(column_title(col)).GetWidth();
  for (int r = 0; r < row_count(); ++r)
    width = std::max(width, ctrl_->GetTextExtent(text(r, col)).GetWidth());
  set_column_width(col, width + 24);
}

int MainList::column_count() const { return static_cast<int>(ctrl_->GetColumnCount()); }

int MainList::column_width(int col) const {
  if (col < 0 || col >= column_count()) return 0;
  return widths_[static_cast<size_t>(col)];
}

void MainList::set_column_width(int col, int width) {
  if (col < 0 || col >= column_count()) return;
  widths_[static_cast<size_t>(col)] = width;
  draw_width(col);
}

void MainList::clear() {
  ctrl_->DeleteAllItems();
  emptied_ = true;
}

// The control needs one value per column: with three columns, two cells leave the third blank, and
// a fourth cell is dropped.
void MainList::append_row(const std::vector<wxString>& cells) {
  wxVector<wxVariant> values;
  for (int c = 0; c < column_count(); ++c)
    values.push_back(wxVariant(c < static_cast<int>(cells.size()) ? cells[c] : wxString()));
  ctrl_->AppendItem(values);
}

void MainList::delete_row(int row) {
  if (row >= 0 && row < row_count()) ctrl_->DeleteItem(static_cast<unsigned>(row));
  // Tested after the deletion, so removing the last row left counts as emptying.
  if (row_count() == 0) emptied_ = true;
}

void MainList::set_text(int row, int col, const wxString& text) {
  if (row >= 0 && row < row_count() && col >= 0 && col < column_count())
    ctrl_->SetTextValue(text, static_cast<unsigned>(row), static_cast<unsigned>(col));
}

wxString MainList::text(int row, int col) const {
  if (row < 0 || row >= row_count() || col < 0 || col >= column_count()) return {};
  return ctrl_->GetTextValue(static_cast<unsigned>(row), static_cast<unsigned>(col));
}

int MainList::row_count() const { return ctrl_->GetItemCount(); }

int MainList::selected_index() const { return ctrl_->GetSelectedRow(); }

void MainList::select(int row) {
  if (row >= 0 && row < row_count()) ctrl_->SelectRow(static_cast<unsigned>(row));
}

void MainList::unselect_all() { ctrl_->UnselectAll(); }

void MainList::focus_row(int row) {
  if (row >= 0 && row < row_count()) platform::set_list_cursor(ctrl_, row);
}

void MainList::ensure_visible(int row) {
  if (row >= 0 && row < row_count()) ctrl_->EnsureVisible(ctrl_->RowToItem(row));
}

// Without a top item the answer is 0, so a caller must check row_count before using it as a row.
int MainList::top_row() const {
  wxDataViewItem top = ctrl_->GetTopItem();
  return top.IsOk() ? ctrl_->ItemToRow(top) : 0;
}

void MainList::set_focus() { ctrl_->SetFocus(); }

// While the list is empty the flag stays set, so asking early loses nothing: after clear() a call
// gives false, the first call after append_row gives true, and the next gives false again.
bool MainList::take_refilled() {
  if (!emptied_ || row_count() == 0) return false;
  emptied_ = false;
  return true;
}

}  // namespace vorlent::app
