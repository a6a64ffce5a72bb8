#include <wx/checklst.h>
#include <wx/dataview.h>

#include "platform/ui/list_cursor.h"

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row) {
  if (!ctrl || row < 0) return;
  if (auto* list = dynamic_cast<wxDataViewListCtrl*>(ctrl)) {
    wxDataViewItem target = list->RowToItem(row);
    list->Select(target);
    list->SetCurrentItem(target);
  }
}

void disable_type_ahead(wxDataViewCtrl*) {}  // the native list has no popup

void name_check_cells(wxCheckListBox*) {}  // the native list reads its items

void name_list_rows(wxListBox*, const std::vector<wxString>&) {}  // the native list reads its items

void read_column_as_count_of(wxDataViewCtrl*, int, const wxString&) {}  // the generic list has no cell text of its own

}  // namespace vorlent::platform
