// Every list of the program's windows (data views, list boxes, check lists,
// those of wx's stock dialogs too) keeps its keyboard cursor on its
// selected row: the row a screen reader is told has the focus is the one
// Enter acts on. A single-selection list with nothing selected has no
// cursor row, and its first arrow key (Down, Up, Home, the page keys)
// reaches the first row, End the last. GTK leaves the cursor behind when
// the selection is cleared, does not follow a selection made by the
// program, and moves from a missing cursor to the second row.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"
#include "platform/ui/tree_view.h"

namespace vorlent::platform::detail {

namespace {

// GTK has no call that removes the cursor; a cursor put on a row that does
// not exist is no cursor at all, and selects nothing.
void remove_cursor(GtkTreeView* tree) { put_tree_cursor(tree, tree_row_count(tree)); }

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
    if (!cursor || gtk_tree_path_compare(cursor, selected) != 0) put_tree_cursor(tree, selected);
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
  if (tree_row_count(tree) == 0) return FALSE;
  // A selected row without the cursor (one held for the window's
  // activation) is where GTK's own move starts from.
  bool none = false;
  if (single_selection(tree)) {
    none = gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)) == 0;
  } else {
    GtkTreePath* cursor = cursor_of(tree);
    none = cursor == nullptr;
    if (cursor) gtk_tree_path_free(cursor);
  }
  if (!none) return FALSE;
  // As Home or End would: GTK's own move tells the reader the row.
  gboolean handled = FALSE;
  g_signal_emit_by_name(tree, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, to_last ? 1 : -1, &handled);
  return TRUE;
}

void keep_cursor_on_selection(GtkWidget* widget) {
  if (!newly_seen_program_list(widget, "vorlent-cursor-kept")) return;
  auto* tree = GTK_TREE_VIEW(widget);
  g_signal_connect(gtk_tree_view_get_selection(tree), "changed",
                   G_CALLBACK(+[](GtkTreeSelection* s, gpointer) {
                     reconcile_cursor(gtk_tree_selection_get_tree_view(s));
                   }), nullptr);
  g_signal_connect(widget, "cursor-changed",
                   G_CALLBACK(+[](GtkTreeView* t, gpointer) { reconcile_cursor(t); }), nullptr);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(first_key_reaches_an_end), nullptr);
  reconcile_cursor(tree);
}

}  // namespace

void install_list_selection() { on_every_map(keep_cursor_on_selection); }

}  // namespace vorlent::platform::detail
