#include "platform/ui/tree_view.h"

#include <wx/dataview.h>
#include <wx/toplevel.h>

namespace vorlent::platform::detail {

namespace {

// A screen reader is told a cell of the cursor row has the focus only when
// the tree view has a focus column, which GTK sets on its own keys alone:
// the cursor keeps the column it has, else takes the first shown one.
GtkTreeViewColumn* focus_column(GtkTreeView* tree) {
  GtkTreeViewColumn* column = nullptr;
  gtk_tree_view_get_cursor(tree, nullptr, &column);
  for (int i = 0; !column; ++i) {
    GtkTreeViewColumn* c = gtk_tree_view_get_column(tree, i);
    if (!c) break;
    if (gtk_tree_view_column_get_visible(c)) column = c;
  }
  return column;
}

bool holds_tree(wxWindow* window, GtkWidget* tree) {
  GtkWidget* focus = window->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(window)) focus = dv->GtkGetTreeView();
  if (focus == tree) return true;
  for (wxWindow* child : window->GetChildren())
    if (holds_tree(child, tree)) return true;
  return false;
}

// The cursor is on `path` in `column`, with a focus cell, and the row is
// selected: nothing a move there would change.
bool cursor_already_on(GtkTreeView* tree, GtkTreePath* path, GtkTreeViewColumn* column) {
  GtkTreePath* cursor = nullptr;
  GtkTreeViewColumn* cursor_column = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, &cursor_column);
  const bool there = cursor && column && cursor_column == column && gtk_tree_path_compare(cursor, path) == 0;
  if (cursor) gtk_tree_path_free(cursor);
  if (!there || !gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(tree), path)) return false;
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(column));
  return !area || gtk_cell_area_get_focus_cell(area);
}

}  // namespace

int tree_row_count(GtkTreeView* tree) {
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  return model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

void put_tree_cursor(GtkTreeView* tree, GtkTreePath* path) {
  if (hold_tree_cursor(tree, path)) return;
  GtkTreeViewColumn* column = focus_column(tree);
  // Set again, GTK tells a reader the row lost the focus and took it back:
  // events that each hold the reader up a moment before it reads the row.
  if (cursor_already_on(tree, path, column)) {
    // Still brought into view, as the move would have.
    gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
    return;
  }
  gtk_tree_view_set_cursor(tree, path, column, FALSE);
  // A focus column without a focus cell spends the next Down on focusing
  // a cell of the row instead of moving; GTK's own moves leave one set.
  if (!column) return;
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(column));
  if (area && !gtk_cell_area_get_focus_cell(area)) gtk_cell_area_focus(area, GTK_DIR_TAB_FORWARD);
}

void put_tree_cursor(GtkTreeView* tree, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  put_tree_cursor(tree, path);
  gtk_tree_path_free(path);
}

bool is_program_list(GtkWidget* tree) {
  if (!GTK_IS_TREE_VIEW(tree)) return false;
  GtkWidget* top = gtk_widget_get_toplevel(tree);
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return holds_tree(w, tree);
  return false;
}

bool newly_seen_program_list(GtkWidget* widget, const char* mark) {
  if (!GTK_IS_TREE_VIEW(widget)) return false;
  GObject* object = G_OBJECT(widget);
  if (g_object_get_data(object, mark) || !is_program_list(widget)) return false;
  g_object_set_data(object, mark, GINT_TO_POINTER(1));
  return true;
}

}  // namespace vorlent::platform::detail
