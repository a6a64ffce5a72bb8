// GTK tells the screen reader of every move of a list's keyboard cursor,
// whether or not the list has the focus. A cursor put while its window is
// built, shown or behind another reaches Orca before the window's own
// activation; Orca, behind on its events, takes it once the window is
// active for the focus and the window for the active one already, and
// then drops the activation as old news: the user hears the row and never
// the window. A cursor put in a window that is not active selects its row
// at once and comes to the row as the window is activated, after GTK has
// told of the activation: the window is read, then the row. The same holds
// for the cursor GTK itself puts on a list that takes the focus without
// one.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"
#include "platform/ui/tree_view.h"

namespace vorlent::platform::detail {

namespace {

constexpr const char* kHeldRow = "vorlent-held-cursor";    // on a list: a HeldRow
constexpr const char* kWatched = "vorlent-held-cursors";  // on a window
constexpr const char* kHeldWatched = "vorlent-held-cursor-watched";  // on a list
bool installed = false;

bool is_row(GtkTreeView* tree, GtkTreePath* path) {
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  GtkTreeIter iter;
  return model && path && gtk_tree_model_get_iter(model, &iter, path);
}

// The row and the model it is a row of. Not a GtkTreeRowReference: that
// one calls into its model as it is freed, and wx's model is gone by the
// time a list being destroyed lets its data go.
struct HeldRow {
  GtkTreePath* path;
  GWeakRef model;
};

void free_held_row(gpointer data) {
  auto* held = static_cast<HeldRow*>(data);
  gtk_tree_path_free(held->path);
  g_weak_ref_clear(&held->model);
  delete held;
}

void place_held_cursors(GtkWidget* widget, gpointer) {
  if (GTK_IS_TREE_VIEW(widget)) {
    // Taken first: the put below must not find it held again.
    if (auto* held = static_cast<HeldRow*>(g_object_steal_data(G_OBJECT(widget), kHeldRow))) {
      auto* tree = GTK_TREE_VIEW(widget);
      // A list given a new model meanwhile was emptied: its rows are others.
      // A row no longer selected was left by the user or the program.
      GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
      auto* model = static_cast<GObject*>(g_weak_ref_get(&held->model));
      if (model && model == G_OBJECT(gtk_tree_view_get_model(tree)) && is_row(tree, held->path) &&
          (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_NONE ||
           gtk_tree_selection_path_is_selected(selection, held->path)))
        put_tree_cursor(tree, held->path);
      if (model) g_object_unref(model);
      free_held_row(held);
    }
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), place_held_cursors, nullptr);
}

gboolean place_when_idle(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  if (auto* window = static_cast<GtkWidget*>(g_weak_ref_get(ref))) {
    if (gtk_window_is_active(GTK_WINDOW(window))) place_held_cursors(window, nullptr);
    g_object_unref(window);
  }
  g_weak_ref_clear(ref);
  delete ref;
  return G_SOURCE_REMOVE;
}

// After GTK has told of the activation and of the focus of the window's
// control, once all of it is done: the list's focus comes with its
// selected row, which Orca reads after the window's title; the cursor put
// after it then moves to the row Orca is on already. Put at once, its
// report would stop Orca reading the title.
void window_activated(GObject* window, GParamSpec*, gpointer) {
  if (!gtk_window_is_active(GTK_WINDOW(window))) return;
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, window);
  g_idle_add_full(G_PRIORITY_LOW, place_when_idle, ref, nullptr);
}

// In a window of its own that is not active: a popup is never active.
bool window_inactive(GtkTreeView* tree) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(tree));
  return GTK_IS_WINDOW(top) && gtk_window_get_window_type(GTK_WINDOW(top)) == GTK_WINDOW_TOPLEVEL &&
         !gtk_window_is_active(GTK_WINDOW(top));
}

// GTK's tree view, given the focus with no cursor row, puts the cursor on
// the selected row or else the first: in a window not active yet the
// focus is taken as GTK's widgets take it, and the cursor is held.
void grab_focus(GtkWidget* widget, gpointer) {
  auto* tree = GTK_TREE_VIEW(widget);
  if (!gtk_widget_get_realized(widget) || !window_inactive(tree) || tree_row_count(tree) == 0) return;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
  if (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_MULTIPLE) return;
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  if (cursor) {
    gtk_tree_path_free(cursor);
    return;
  }
  g_signal_stop_emission_by_name(widget, "grab-focus");
  GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_CONTAINER))->grab_focus(widget);
  if (g_object_get_data(G_OBJECT(widget), kHeldRow)) return;
  GList* rows = gtk_tree_selection_get_selected_rows(selection, nullptr);
  GtkTreePath* row = rows ? gtk_tree_path_copy(static_cast<GtkTreePath*>(rows->data)) : gtk_tree_path_new_first();
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  hold_tree_cursor(tree, row);
  gtk_tree_path_free(row);
}

// The held row is stale once the cursor moves some other way (GTK's own
// keys and clicks, before the window's activation is done) or the list's
// model is taken away: wx gives an emptied list back the same model, where
// the held path is a row of the new rows.
void drop_held_row(GObject* tree) { g_object_set_data(tree, kHeldRow, nullptr); }

void watch_held_row(GtkTreeView* tree) {
  GObject* object = G_OBJECT(tree);
  if (g_object_get_data(object, kHeldWatched)) return;
  g_object_set_data(object, kHeldWatched, GINT_TO_POINTER(1));
  g_signal_connect(tree, "cursor-changed", G_CALLBACK(+[](GtkTreeView* t, gpointer) { drop_held_row(G_OBJECT(t)); }),
                   nullptr);
  g_signal_connect(tree, "notify::model",
                   G_CALLBACK(+[](GObject* t, GParamSpec*, gpointer) { drop_held_row(t); }), nullptr);
}

void watch_focus_of(GtkWidget* widget) {
  if (!newly_seen_program_list(widget, "vorlent-focus-cursor-held")) return;
  g_signal_connect(widget, "grab-focus", G_CALLBACK(grab_focus), nullptr);
}

}  // namespace

bool hold_tree_cursor(GtkTreeView* tree, GtkTreePath* path) {
  if (!installed) return false;
  GObject* object = G_OBJECT(tree);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(tree));
  // A cursor taken off every row tells of no focus.
  const bool hold = window_inactive(tree) && is_row(tree, path);
  if (!hold) {
    g_object_set_data(object, kHeldRow, nullptr);  // this put is the latest
    return false;
  }
  // The row is the selected one now, as the cursor would make it.
  GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
  if (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_MULTIPLE) gtk_tree_selection_unselect_all(selection);
  if (gtk_tree_selection_get_mode(selection) != GTK_SELECTION_NONE) gtk_tree_selection_select_path(selection, path);
  // Nothing here moves the cursor: the watch drops no row held now.
  watch_held_row(tree);
  auto* held = new HeldRow{gtk_tree_path_copy(path), {}};
  g_weak_ref_init(&held->model, gtk_tree_view_get_model(tree));
  g_object_set_data_full(object, kHeldRow, held, free_held_row);
  if (!g_object_get_data(G_OBJECT(top), kWatched)) {
    g_object_set_data(G_OBJECT(top), kWatched, GINT_TO_POINTER(1));
    g_signal_connect(top, "notify::is-active", G_CALLBACK(window_activated), nullptr);
  }
  return true;
}

void install_window_before_focus() {
  installed = true;
  on_every_map(watch_focus_of);
}

}  // namespace vorlent::platform::detail
