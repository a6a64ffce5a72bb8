#include "platform/ui/list_columns.h"

#include <wx/dataview.h>

namespace vorlent::platform {

void let_column_fill(wxDataViewColumn*) {}  // the native list keeps the widths it is given

int drawn_column_width(const wxDataViewColumn* column) { return column ? column->GetWidth() : 0; }

}  // namespace vorlent::platform
