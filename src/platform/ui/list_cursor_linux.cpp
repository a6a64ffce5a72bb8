#include <wx/checklst.h>
#include <wx/dataview.h>
#include <wx/toplevel.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/list_cursor.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform {

namespace {

// --- The cursor kept on the selection ---------------------------------------

int row_count(GtkTreeView* tree) {
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  return model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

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

void put_cursor_at(GtkTreeView* tree, GtkTreePath* path) {
  GtkTreeViewColumn* column = focus_column(tree);
  gtk_tree_view_set_cursor(tree, path, column, FALSE);
  // A focus column without a focus cell spends the next Down on focusing
  // a cell of the row instead of moving; GTK's own moves leave one set.
  if (!column) return;
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(column));
  if (area && !gtk_cell_area_get_focus_cell(area)) gtk_cell_area_focus(area, GTK_DIR_TAB_FORWARD);
}

void put_cursor(GtkTreeView* tree, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  put_cursor_at(tree, path);
  gtk_tree_path_free(path);
}

// GTK has no call that removes the cursor; a cursor put on a row that does
// not exist is no cursor at all, and selects nothing.
void remove_cursor(GtkTreeView* tree) { put_cursor(tree, row_count(tree)); }

GtkTreePath* cursor_of(GtkTreeView* tree) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(tree, &path, nullptr);
  return path;
}

bool single_selection(GtkTreeView* tree) {
  return gtk_tree_selection_get_mode(gtk_tree_view_get_selection(tree)) != GTK_SELECTION_MULTIPLE;
}

// Called on every change of the selection and of the cursor; each step it
// takes makes the two agree, so the changes it causes end here.
void reconcile_cursor(GtkTreeView* tree) {
  if (!single_selection(tree)) return;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
  GList* rows = gtk_tree_selection_get_selected_rows(selection, nullptr);
  GtkTreePath* cursor = cursor_of(tree);
  if (!rows) {
    if (cursor) remove_cursor(tree);
  } else {
    auto* selected = static_cast<GtkTreePath*>(rows->data);
    if (!cursor || gtk_tree_path_compare(cursor, selected) != 0) put_cursor_at(tree, selected);
  }
  if (cursor) gtk_tree_path_free(cursor);
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// The first arrow key of a list without a cursor row: GTK would put the
// cursor on the first row and then move it, to the second.
gboolean first_key_reaches_an_end(GtkWidget* widget, GdkEventKey* event, gpointer) {
  auto* tree = GTK_TREE_VIEW(widget);
  const guint modifiers = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
  if (modifiers) return FALSE;
  bool to_last = false;
  switch (event->keyval) {
    case GDK_KEY_Down: case GDK_KEY_KP_Down: case GDK_KEY_Up: case GDK_KEY_KP_Up:
    case GDK_KEY_Home: case GDK_KEY_KP_Home: case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up:
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down:
      break;
    case GDK_KEY_End: case GDK_KEY_KP_End:
      to_last = true;
      break;
    default:
      return FALSE;
  }
  const int rows = row_count(tree);
  if (rows == 0) return FALSE;
  GtkTreePath* cursor = cursor_of(tree);
  bool none = cursor == nullptr;
  if (cursor) gtk_tree_path_free(cursor);
  if (!none && single_selection(tree))
    none = gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)) == 0;
  if (!none) return FALSE;
  // As Home or End would: GTK's own move tells the reader the row.
  gboolean handled = FALSE;
  g_signal_emit_by_name(tree, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, to_last ? 1 : -1, &handled);
  return TRUE;
}

// Only the lists of the program's own windows: GTK's own dialogs (the file
// chooser) keep their ways.
bool holds_tree(wxWindow* window, GtkWidget* tree) {
  GtkWidget* focus = window->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(window)) focus = dv->GtkGetTreeView();
  if (focus == tree) return true;
  for (wxWindow* child : window->GetChildren())
    if (holds_tree(child, tree)) return true;
  return false;
}

bool made_by_program(GtkWidget* tree) {
  GtkWidget* top = gtk_widget_get_toplevel(tree);
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return holds_tree(w, tree);
  return false;
}

// GTK's tree view gives the focus to a column header on Tab from the
// control before the list and on Shift+Tab from its rows; there it does
// nothing and a reader says only "table column header". Tab moves between
// the rows and the controls around the list instead. A header reached by
// the mouse keeps GTK's own keys.
gboolean focus_past_headers(GtkWidget* widget, GtkDirectionType direction, gpointer) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  if (gtk_container_get_focus_child(GTK_CONTAINER(widget))) return FALSE;
  if (gtk_widget_has_focus(widget)) {
    // Leaving the rows: on to the control before or after the list.
    g_signal_stop_emission_by_name(widget, "focus");
    return FALSE;
  }
  if (!gtk_widget_get_can_focus(widget) || !gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget))
    return FALSE;
  gtk_widget_grab_focus(widget);
  return TRUE;
}

// --- A list refilled under the focus ----------------------------------------
// Orca reads a whole row only when the focus reaches a row other than the
// one it last read, whatever object that row is. A list emptied and filled
// again under the focus (a new list, Backspace, a reload) lands on row 0 as
// before, and Orca would read only the cell, as if nothing changed. When the
// first row comes back, the list itself is reported as the focused object;
// the new row's focus, reported right after, is then read whole.

constexpr const char* kRowsKey = "vorlent-rows";
constexpr const char* kEmptiedKey = "vorlent-emptied";

// Counted from the model's signals as they come, whatever the model answers
// while it is being changed.
int counted_rows(GtkTreeView* tree) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tree), kRowsKey)); }
void set_counted_rows(GtkTreeView* tree, int n) { g_object_set_data(G_OBJECT(tree), kRowsKey, GINT_TO_POINTER(n)); }

void row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer data) {
  auto* tree = GTK_TREE_VIEW(data);
  if (gtk_tree_path_get_depth(path) != 1) return;
  const int rows = std::max(0, counted_rows(tree) - 1);
  set_counted_rows(tree, rows);
  if (rows == 0 && gtk_widget_has_focus(GTK_WIDGET(tree)))
    g_object_set_data(G_OBJECT(tree), kEmptiedKey, GINT_TO_POINTER(1));
}

void row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data) {
  auto* tree = GTK_TREE_VIEW(data);
  if (gtk_tree_path_get_depth(path) != 1) return;
  set_counted_rows(tree, counted_rows(tree) + 1);
  if (!g_object_get_data(G_OBJECT(tree), kEmptiedKey)) return;
  g_object_set_data(G_OBJECT(tree), kEmptiedKey, nullptr);
  if (!gtk_widget_has_focus(GTK_WIDGET(tree))) return;
  // Told by the list's parent: Orca keeps only the latest of a list's own
  // reports, which is the row's.
  AtkObject* list = gtk_widget_get_accessible(GTK_WIDGET(tree));
  AtkObject* parent = list ? atk_object_get_parent(list) : nullptr;
  if (parent) g_signal_emit_by_name(parent, "active-descendant-changed", list);
}

constexpr const char* kModelKey = "vorlent-model";

void watch_model(GtkTreeView* tree) {
  GObject* object = G_OBJECT(tree);
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  const int had = counted_rows(tree);
  const int rows = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  set_counted_rows(tree, rows);
  // wx empties a list by taking its model away and giving it back empty.
  if (rows > 0)
    g_object_set_data(object, kEmptiedKey, nullptr);
  else if (had > 0 && gtk_widget_has_focus(GTK_WIDGET(tree)))
    g_object_set_data(object, kEmptiedKey, GINT_TO_POINTER(1));
  auto* watched = static_cast<GtkTreeModel*>(g_object_get_data(object, kModelKey));
  if (watched == model) return;
  if (watched) g_signal_handlers_disconnect_by_data(watched, tree);
  // Held while watched, so that its handlers can be taken off again.
  g_object_set_data_full(object, kModelKey, model ? g_object_ref(model) : nullptr, model ? g_object_unref : nullptr);
  if (!model) return;
  g_signal_connect_object(model, "row-deleted", G_CALLBACK(row_deleted), tree, GConnectFlags(0));
  g_signal_connect_object(model, "row-inserted", G_CALLBACK(row_inserted), tree, GConnectFlags(0));
}

void keep_cursor_of(GtkWidget* widget) {
  if (!GTK_IS_TREE_VIEW(widget)) return;
  GObject* object = G_OBJECT(widget);
  if (g_object_get_data(object, "vorlent-cursor-kept") || !made_by_program(widget)) return;
  g_object_set_data(object, "vorlent-cursor-kept", GINT_TO_POINTER(1));
  auto* tree = GTK_TREE_VIEW(widget);
  g_signal_connect(gtk_tree_view_get_selection(tree), "changed",
                   G_CALLBACK(+[](GtkTreeSelection* s, gpointer) {
                     reconcile_cursor(gtk_tree_selection_get_tree_view(s));
                   }), nullptr);
  g_signal_connect(widget, "cursor-changed",
                   G_CALLBACK(+[](GtkTreeView* t, gpointer) { reconcile_cursor(t); }), nullptr);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(first_key_reaches_an_end), nullptr);
  g_signal_connect(widget, "focus", G_CALLBACK(focus_past_headers), nullptr);
  watch_model(tree);
  g_signal_connect(widget, "notify::model",
                   G_CALLBACK(+[](GObject* t, GParamSpec*, gpointer) { watch_model(GTK_TREE_VIEW(t)); }), nullptr);
  reconcile_cursor(tree);
}

}  // namespace

void keep_list_cursors_on_selection() { detail::on_every_map(keep_cursor_of); }

void set_list_cursor(wxDataViewCtrl* ctrl, int row) {
  keep_list_cursors_on_selection();
  if (!ctrl || row < 0) return;
  GtkWidget* tree = ctrl->GtkGetTreeView();
  if (!tree) return;
  put_cursor(GTK_TREE_VIEW(tree), row);
}

void disable_type_ahead(wxDataViewCtrl* ctrl) {
  keep_list_cursors_on_selection();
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

}  // namespace

void name_check_cells(wxCheckListBox* list) {
  keep_list_cursors_on_selection();
  if (!list) return;
  auto* tree = reinterpret_cast<GtkTreeView*>(list->m_treeview);
  if (!tree) return;
  int column = column_with(tree, GTK_TYPE_CELL_RENDERER_TOGGLE);
  AtkObject* a = gtk_widget_get_accessible(GTK_WIDGET(tree));
  if (column < 0 || !a || !ATK_IS_TABLE(a)) return;
  // The tree view keeps a row's cell objects while the row exists.
  for (unsigned row = 0; row < list->GetCount(); ++row) {
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(a), static_cast<int>(row), column);
    if (!cell) continue;
    atk_object_set_name(cell, list->GetString(row).utf8_str());
    g_object_unref(cell);
  }
}

}  // namespace vorlent::platform
