#pragma once
// Moves the keyboard cursor of a data view to a row, selecting it, so that
// the next arrow key starts from there and the screen reader reads it.
// wxDataViewCtrl::SetCurrentItem on GTK leaves the tree view's selection
// locked, after which arrow keys no longer move the selection.
#include <wx/string.h>

#include <vector>

class wxCheckListBox;
class wxDataViewCtrl;
class wxListBox;

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row);
// Letters typed in the list do nothing: GTK's type-ahead search pops up a
// nameless box of its own.
void disable_type_ahead(wxDataViewCtrl* ctrl);
// Names each row's check cell (where the cursor sits, so that Space toggles
// it) by the row's text, so that a screen reader on it says which item it
// checks. Call again after changing the items.
void name_check_cells(wxCheckListBox* list);
// Gives each row of `list` the text a screen reader reads of it, one per
// row in order (rows past the end keep their own). The rows show what they
// showed. Call again after changing the items.
void name_list_rows(wxListBox* list, const std::vector<wxString>& names);
// Has a screen reader read every text cell of `column` (a data view's, by
// position) with `what` after it, as a count is said with what it counts:
// "41" is read "41 赞". An empty cell stays empty; the cells show what they
// showed.
void read_column_as_count_of(wxDataViewCtrl* ctrl, int column, const wxString& what);

}  // namespace vorlent::platform
