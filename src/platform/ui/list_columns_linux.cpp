#include "platform/ui/list_columns.h"

#include <gtk/gtk.h>
#include <wx/dataview.h>

namespace vorlent::platform {

namespace {

GtkTreeViewColumn* tree_column(const wxDataViewColumn* column) {
  return column ? GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()) : nullptr;
}

}  // namespace

void let_column_fill(wxDataViewColumn* column) {
  // GTK gives an expanding column the room left after every column's fixed
  // width, which a size handler of ours could only guess before the list is
  // allocated.
  if (GtkTreeViewColumn* c = tree_column(column)) gtk_tree_view_column_set_expand(c, TRUE);
}

int drawn_column_width(const wxDataViewColumn* column) {
  GtkTreeViewColumn* c = tree_column(column);
  return c ? gtk_tree_view_column_get_width(c) : 0;
}

}  // namespace vorlent::platform
