#pragma once
// Moves the keyboard cursor of a data view to a row, selecting it, so that
// the next arrow key starts from there and the screen reader reads it.
// wxDataViewCtrl::SetCurrentItem on GTK leaves the tree view's selection
// locked, after which arrow keys no longer move the selection.
class wxCheckListBox;
class wxDataViewCtrl;

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row);
// Letters typed in the list do nothing: GTK's type-ahead search pops up a
// nameless box of its own.
void disable_type_ahead(wxDataViewCtrl* ctrl);
// Names each row's check cell (where the cursor sits, so that Space toggles
// it) by the row's text, so that a screen reader on it says which item it
// checks. Call again after changing the items.
void name_check_cells(wxCheckListBox* list);

// From now on every list of the program's windows (data views, list boxes,
// check lists, those of wx's stock dialogs too) keeps its keyboard cursor
// on its selected row: the row a screen reader is told has the focus is the
// one Enter acts on. A single-selection list with nothing selected has no
// cursor row, and its first arrow key (Down, Up, Home, the page keys)
// reaches the first row, End the last. GTK leaves the cursor behind when
// the selection is cleared, does not follow a selection made by the
// program, and moves from a missing cursor to the second row. Its column
// headers take no focus: Tab and Shift+Tab go between its rows and the
// controls around it.
// set_accessible_name and the functions above start it too.
void keep_list_cursors_on_selection();

}  // namespace vorlent::platform
