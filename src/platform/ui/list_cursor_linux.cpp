#include "platform/ui/list_cursor.h"

#include <wx/checklst.h>
#include <wx/dataview.h>
#include <wx/listbox.h>

#include <gtk/gtk.h>

#include "platform/ui/tree_view.h"

namespace vorlent::platform {

void set_list_cursor(wxDataViewCtrl* ctrl, int row) {
  if (!ctrl || row < 0) return;
  GtkWidget* tree = ctrl->GtkGetTreeView();
  if (!tree) return;
  detail::put_tree_cursor(GTK_TREE_VIEW(tree), row);
}

void disable_type_ahead(wxDataViewCtrl* ctrl) {
  if (!ctrl) return;
  if (GtkWidget* view = ctrl->GtkGetTreeView()) gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
}

namespace {

// The position among the tree view's columns of the first one holding a
// renderer of `type`; -1 when none.
int column_with(GtkTreeView* tree, GType type) {
  int found = -1;
  GList* columns = gtk_tree_view_get_columns(tree);
  int i = 0;
  for (GList* c = columns; c && found < 0; c = c->next, ++i) {
    auto* column = GTK_TREE_VIEW_COLUMN(c->data);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    for (GList* r = cells; r; r = r->next)
      if (G_TYPE_CHECK_INSTANCE_TYPE(r->data, type)) found = i;
    g_list_free(cells);
  }
  g_list_free(columns);
  return found;
}

// Calls `f` with each row's cell of the first column holding a renderer of
// `type`. The tree view keeps a row's cell objects while the row exists.
template <class F>
void for_each_cell(wxListBox* list, GType type, F&& f) {
  if (!list) return;
  auto* tree = reinterpret_cast<GtkTreeView*>(list->m_treeview);
  if (!tree) return;
  int column = column_with(tree, type);
  AtkObject* a = gtk_widget_get_accessible(GTK_WIDGET(tree));
  if (column < 0 || !a || !ATK_IS_TABLE(a)) return;
  for (unsigned row = 0; row < list->GetCount(); ++row) {
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(a), static_cast<int>(row), column);
    if (!cell) continue;
    f(row, cell);
    g_object_unref(cell);
  }
}

}  // namespace

void name_check_cells(wxCheckListBox* list) {
  // A check box to the screen reader: Orca reads a checkable table cell
  // with the whole row, its name twice beside the row's text.
  for_each_cell(list, GTK_TYPE_CELL_RENDERER_TOGGLE, [&](unsigned row, AtkObject* cell) {
    atk_object_set_name(cell, list->GetString(row).utf8_str());
    atk_object_set_role(cell, ATK_ROLE_CHECK_BOX);
  });
}

void name_list_rows(wxListBox* list, const std::vector<wxString>& names) {
  for_each_cell(list, GTK_TYPE_CELL_RENDERER_TEXT, [&](unsigned row, AtkObject* cell) {
    if (row < names.size()) atk_object_set_name(cell, names[row].utf8_str());
  });
}

void read_column_as_count_of(wxDataViewCtrl* ctrl, int column, const wxString& what) {
  if (!ctrl || column < 0 || static_cast<unsigned>(column) >= ctrl->GetColumnCount()) return;
  auto* tree_column = reinterpret_cast<GtkTreeViewColumn*>(ctrl->GetColumn(static_cast<unsigned>(column))->GetGtkHandle());
  if (!tree_column) return;
  // Kept on the column's renderer, which every cell of the column shares;
  // the cells read it as they are read (text_cell_names).
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(tree_column));
  for (GList* r = cells; r; r = r->next)
    if (GTK_IS_CELL_RENDERER_TEXT(r->data)) detail::set_cell_count_of(GTK_CELL_RENDERER(r->data), what.utf8_str());
  g_list_free(cells);
}

}  // namespace vorlent::platform
