#include <wx/checklst.h>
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

void set_check_list_cursor(wxCheckListBox* list, int row) {
  if (!list || row < 0 || row >= static_cast<int>(list->GetCount())) return;
  auto* tree = reinterpret_cast<GtkTreeView*>(list->m_treeview);
  if (!tree) return;
  GtkTreeViewColumn* text_column = nullptr;
  GList* columns = gtk_tree_view_get_columns(tree);
  for (GList* c = columns; c && !text_column; c = c->next) {
    auto* column = GTK_TREE_VIEW_COLUMN(c->data);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    for (GList* r = cells; r; r = r->next)
      if (GTK_IS_CELL_RENDERER_TEXT(r->data)) text_column = column;
    g_list_free(cells);
  }
  g_list_free(columns);
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(tree, path, text_column, FALSE);
  gtk_tree_path_free(path);
}

}  // namespace vorlent::platform
