#pragma once
// Moves the keyboard cursor of a data view to a row, selecting it, so that
// the next arrow key starts from there and the screen reader reads it.
// wxDataViewCtrl::SetCurrentItem on GTK leaves the tree view's selection
// locked, after which arrow keys no longer move the selection.
class wxDataViewCtrl;

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row);

}  // namespace vorlent::platform
