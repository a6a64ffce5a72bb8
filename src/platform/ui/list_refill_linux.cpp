// Orca reads a whole row only when the focus reaches a row other than the
// one it last read, whatever object that row is. A list emptied and filled
// again under the focus (a new list, Backspace, a reload) lands on row 0 as
// before, and Orca would read only the cell, as if nothing changed. When the
// first row comes back, the list itself is reported as the focused object;
// the new row's focus, reported right after, is then read whole.
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"
#include "platform/ui/tree_view.h"

namespace vorlent::platform::detail {

namespace {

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

void watch_refills_of(GtkWidget* widget) {
  if (!newly_seen_program_list(widget, "vorlent-refills-watched")) return;
  watch_model(GTK_TREE_VIEW(widget));
  g_signal_connect(widget, "notify::model",
                   G_CALLBACK(+[](GObject* t, GParamSpec*, gpointer) { watch_model(GTK_TREE_VIEW(t)); }), nullptr);
}

}  // namespace

void install_list_refill() { on_every_map(watch_refills_of); }

}  // namespace vorlent::platform::detail
