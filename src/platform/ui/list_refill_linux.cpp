// Orca reads a whole row only when the focus reaches a row other than the
// one it last read, whatever object that row is. A list emptied and filled
// again under the focus (a new list, Backspace, a reload) may land on the
// row index it was on, and Orca would read only the cell, as if nothing
// changed. Reporting the list itself as focused would make Orca read the
// list's label, name and size first, seconds before the row.
//
// So when the first row comes back, a placeholder inside the list is
// reported as the focus: it has nothing to say, Orca says nothing for it and
// forgets the row it read last, and reads the new row whole when GTK reports
// it. Where the user now is, the list's name (with its label, where the
// refill changed that), goes after the row: the cell the focus lands on
// describes itself by it until the focus leaves it, and Orca reads an
// object's description after the object. A refill that puts the focus on no
// row reports the list itself, read with its label and name.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"
#include "platform/ui/tree_view.h"

extern "C" {

// The placeholder: a focused, selected, nameless part of the list (selected,
// or Orca would say "not selected" of it).
struct VorlentRefillMark {
  AtkObject parent;
};
struct VorlentRefillMarkClass {
  AtkObjectClass parent_class;
};

G_DEFINE_TYPE(VorlentRefillMark, vorlent_refill_mark, ATK_TYPE_OBJECT)

static AtkStateSet* vorlent_refill_mark_ref_state_set(AtkObject*) {
  AtkStateSet* set = atk_state_set_new();
  for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE,
                         ATK_STATE_FOCUSABLE, ATK_STATE_FOCUSED, ATK_STATE_SELECTABLE, ATK_STATE_SELECTED})
    atk_state_set_add_state(set, s);
  return set;
}

// Not one of the list's children, but in it: a reader takes an object
// without an index for one that is gone.
static gint vorlent_refill_mark_get_index_in_parent(AtkObject* mark) {
  AtkObject* list = atk_object_get_parent(mark);
  return list ? atk_object_get_n_accessible_children(list) : -1;
}

static void vorlent_refill_mark_class_init(VorlentRefillMarkClass* c) {
  AtkObjectClass* object = ATK_OBJECT_CLASS(c);
  object->ref_state_set = vorlent_refill_mark_ref_state_set;
  object->get_index_in_parent = vorlent_refill_mark_get_index_in_parent;
}

static void vorlent_refill_mark_init(VorlentRefillMark* mark) {
  atk_object_set_role(ATK_OBJECT(mark), ATK_ROLE_REDUNDANT_OBJECT);
}

}  // extern "C"

namespace vorlent::platform::detail {

namespace {

constexpr const char* kRowsKey = "vorlent-rows";
constexpr const char* kEmptiedKey = "vorlent-emptied";
constexpr const char* kModelKey = "vorlent-model";
constexpr const char* kMarkKey = "vorlent-refill-mark";
// The cell GTK last reported focused, and the one that carries the list's name.
constexpr const char* kFocusedCellKey = "vorlent-focused-cell";
constexpr const char* kDescribedCellKey = "vorlent-described-cell";
constexpr const char* kLabelKey = "vorlent-label-read";

void hold(GtkTreeView* tree, const char* key, AtkObject* object) {
  g_object_set_data_full(G_OBJECT(tree), key, object ? g_object_ref(object) : nullptr,
                         object ? g_object_unref : nullptr);
}
AtkObject* held(GtkTreeView* tree, const char* key) {
  return static_cast<AtkObject*>(g_object_get_data(G_OBJECT(tree), key));
}

// Counted from the model's signals as they come, whatever the model answers
// while it is being changed.
int counted_rows(GtkTreeView* tree) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tree), kRowsKey)); }
void set_counted_rows(GtkTreeView* tree, int n) { g_object_set_data(G_OBJECT(tree), kRowsKey, GINT_TO_POINTER(n)); }

void mark_emptied(GtkTreeView* tree) {
  g_object_set_data(G_OBJECT(tree), kEmptiedKey, GINT_TO_POINTER(1));
  hold(tree, kDescribedCellKey, nullptr);
}

// Told by the list's parent: Orca keeps only the latest of a list's own
// reports, which is the row's.
void report_focus(GtkTreeView* tree, AtkObject* focus) {
  AtkObject* list = gtk_widget_get_accessible(GTK_WIDGET(tree));
  AtkObject* parent = list ? atk_object_get_parent(list) : nullptr;
  if (parent) g_signal_emit_by_name(parent, "active-descendant-changed", focus);
}

// Set without a change signal: a reader told of the change would say the
// description again after reading it with the row. Nothing has read the
// new cell's description yet.
void describe(AtkObject* cell, const char* text) {
  g_free(cell->description);
  cell->description = g_strdup(text);
}

// The text of the label that names the list ("" for none).
std::string label_of(AtkObject* list) {
  std::string text;
  AtkRelationSet* relations = atk_object_ref_relation_set(list);
  if (!relations) return text;
  if (AtkRelation* by = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
    GPtrArray* targets = atk_relation_get_target(by);
    if (targets && targets->len > 0) {
      const char* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, 0)));
      if (name) text = name;
    }
  }
  g_object_unref(relations);
  return text;
}

// The label Orca last read the list with: as the focus came to it, or as
// the last refill said it.
void note_label(GtkTreeView* tree, const std::string& label) {
  g_object_set_data_full(G_OBJECT(tree), kLabelKey, g_strdup(label.c_str()), g_free);
}

// Once the refill is done (the rows, the cursor, the list's new name).
gboolean land(gpointer data) {
  auto* tree = GTK_TREE_VIEW(data);
  if (!gtk_widget_has_focus(GTK_WIDGET(tree))) return G_SOURCE_REMOVE;
  AtkObject* list = gtk_widget_get_accessible(GTK_WIDGET(tree));
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  const bool on_row = cursor && gtk_tree_path_get_indices(cursor)[0] < tree_row_count(tree);
  if (cursor) gtk_tree_path_free(cursor);
  if (!list) return G_SOURCE_REMOVE;
  const std::string label = label_of(list);
  const auto* heard = static_cast<const char*>(g_object_get_data(G_OBJECT(tree), kLabelKey));
  // A label the refill changed (a heading that says which level of a list
  // this is) goes with the name, as Orca reads a list it comes to.
  const bool label_changed = heard && label != heard && !label.empty();
  const char* name = atk_object_get_name(list);
  std::string text = name ? name : "";
  if (label_changed) text = text.empty() ? label : label + " " + text;
  note_label(tree, label);
  AtkObject* cell = held(tree, kFocusedCellKey);
  if (!on_row || !cell) {
    report_focus(tree, list);
    return G_SOURCE_REMOVE;
  }
  if (text.empty()) return G_SOURCE_REMOVE;
  describe(cell, text.c_str());
  hold(tree, kDescribedCellKey, cell);
  return G_SOURCE_REMOVE;
}

// The cell that carried the list's name says it no more: the focus left it
// (another row, or out of the list, coming back from where Orca reads the
// name itself).
void forget_description(GtkTreeView* tree) {
  AtkObject* described = held(tree, kDescribedCellKey);
  if (!described) return;
  atk_object_set_description(described, "");
  hold(tree, kDescribedCellKey, nullptr);
}

void cursor_changed(GtkTreeView* tree, gpointer) {
  if (held(tree, kDescribedCellKey) != held(tree, kFocusedCellKey)) forget_description(tree);
}

void row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer data) {
  auto* tree = GTK_TREE_VIEW(data);
  if (gtk_tree_path_get_depth(path) != 1) return;
  const int rows = std::max(0, counted_rows(tree) - 1);
  set_counted_rows(tree, rows);
  if (rows == 0 && gtk_widget_has_focus(GTK_WIDGET(tree))) mark_emptied(tree);
}

void row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data) {
  auto* tree = GTK_TREE_VIEW(data);
  if (gtk_tree_path_get_depth(path) != 1) return;
  set_counted_rows(tree, counted_rows(tree) + 1);
  if (!g_object_get_data(G_OBJECT(tree), kEmptiedKey)) return;
  g_object_set_data(G_OBJECT(tree), kEmptiedKey, nullptr);
  if (!gtk_widget_has_focus(GTK_WIDGET(tree))) return;
  AtkObject* list = gtk_widget_get_accessible(GTK_WIDGET(tree));
  if (!list) return;
  AtkObject* mark = ATK_OBJECT(g_object_new(vorlent_refill_mark_get_type(), nullptr));
  atk_object_set_parent(mark, list);
  // Kept while a reader may still ask about it.
  g_object_set_data_full(G_OBJECT(tree), kMarkKey, mark, g_object_unref);
  hold(tree, kFocusedCellKey, nullptr);
  report_focus(tree, mark);
  // Before the reader's questions, which the toolkit answers at the default
  // priority.
  g_idle_add_full(G_PRIORITY_HIGH, land, g_object_ref(tree), g_object_unref);
}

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
    mark_emptied(tree);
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
  auto* tree = GTK_TREE_VIEW(widget);
  watch_model(tree);
  g_signal_connect(widget, "notify::model",
                   G_CALLBACK(+[](GObject* t, GParamSpec*, gpointer) { watch_model(GTK_TREE_VIEW(t)); }), nullptr);
  g_signal_connect(widget, "cursor-changed", G_CALLBACK(cursor_changed), nullptr);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(+[](GtkWidget* t, GdkEvent*, gpointer) -> gboolean {
                     forget_description(GTK_TREE_VIEW(t));
                     return FALSE;
                   }), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(+[](GtkWidget* t, GdkEvent*, gpointer) -> gboolean {
                     if (AtkObject* list = gtk_widget_get_accessible(t)) note_label(GTK_TREE_VIEW(t), label_of(list));
                     return FALSE;
                   }), nullptr);
  if (AtkObject* list = gtk_widget_get_accessible(widget))
    g_signal_connect_object(list, "active-descendant-changed",
                            G_CALLBACK(+[](AtkObject*, gpointer child, gpointer t) {
                              if (ATK_IS_OBJECT(child)) hold(GTK_TREE_VIEW(t), kFocusedCellKey, ATK_OBJECT(child));
                            }),
                            widget, GConnectFlags(0));
}

}  // namespace

void install_list_refill() { on_every_map(watch_refills_of); }

}  // namespace vorlent::platform::detail
