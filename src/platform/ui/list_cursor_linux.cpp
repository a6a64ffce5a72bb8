#include <wx/dataview.h>

#include <gtk/gtk.h>

#include "platform/ui/list_cursor.h"

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row) {
  if (!ctrl || row < 0) return;
  GtkWidget* tree = ctrl->GtkGetTreeView();
  if (!tree) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

void disable_type_ahead(wxDataViewCtrl* ctrl) {
  if (!ctrl) return;
  if (GtkWidget* view = ctrl->GtkGetTreeView()) gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
}

}  // namespace vorlent::platform
