// GTK focuses a toggle button deep inside the combo box (combo > box >
// button), or the entry of an editable one; neither carries the combo's
// name. The name goes on them, and the button's follows the value.
#include "platform/ui/choice_name.h"

#include <string>
#include <vector>

namespace vorlent::platform::detail {

namespace {

constexpr const char* kChoiceLabelKey = "vorlent-choice-label";

struct ChoiceParts {
  GtkWidget* button = nullptr;
  GtkWidget* entry = nullptr;
  std::vector<GtkWidget*> boxes;
};

void collect_focus_parts(GtkWidget* w, ChoiceParts* parts) {
  if (GTK_IS_TOGGLE_BUTTON(w)) {
    if (!parts->button) parts->button = w;
    return;
  }
  if (GTK_IS_ENTRY(w)) {
    if (!parts->entry) parts->entry = w;
    return;
  }
  if (!GTK_IS_CONTAINER(w)) return;
  if (!GTK_IS_COMBO_BOX(w)) parts->boxes.push_back(w);
  gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* child, gpointer data) {
    collect_focus_parts(child, static_cast<ChoiceParts*>(data));
  }, parts);
}

std::string active_text(GtkComboBox* combo) {
  if (GTK_IS_COMBO_BOX_TEXT(combo)) {
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  GtkTreeIter iter;
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  if (!model || !gtk_combo_box_get_active_iter(combo, &iter)) return {};
  int column = gtk_combo_box_get_entry_text_column(combo);
  if (column < 0) column = 0;
  if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, column, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The button alone follows the value. A name is set only when it differs:
// each set tells the screen reader the name changed, and an editable
// choice emits "changed" on every key typed into its entry.
void name_choice_button(GtkComboBox* combo, GtkWidget* button) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(combo), kChoiceLabelKey));
  if (!label || !button) return;
  AtkObject* a = gtk_widget_get_accessible(button);
  if (!a) return;
  std::string value = active_text(combo);
  std::string name = value.empty() ? std::string(label) : std::string(label) + " " + value;
  const char* now = atk_object_get_name(a);
  if (!now || name != now) atk_object_set_name(a, name.c_str());
}

void name_choice_widget(GtkWidget* w, const char* name) {
  if (!w) return;
  if (AtkObject* a = gtk_widget_get_accessible(w)) atk_object_set_name(a, name);
}

}  // namespace

void name_choice(GtkWidget* outer, const wxString& name) {
  bool first = g_object_get_data(G_OBJECT(outer), kChoiceLabelKey) == nullptr;
  g_object_set_data_full(G_OBJECT(outer), kChoiceLabelKey, g_strdup(name.utf8_str()), g_free);
  ChoiceParts parts;
  collect_focus_parts(outer, &parts);
  // The boxes between the combo and its button show up as nameless fillers.
  for (GtkWidget* box : parts.boxes) name_choice_widget(box, name.utf8_str());
  // An entry shows the value itself; a button is read by its name.
  if (parts.entry) name_choice_widget(parts.entry, name.utf8_str());
  if (first && parts.button) {
    // Programmatic selections emit "changed" too, so the name never lags.
    g_signal_connect(outer, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer button) {
                       name_choice_button(combo, GTK_WIDGET(button));
                     }), parts.button);
  }
  name_choice_button(GTK_COMBO_BOX(outer), parts.button);
}

GtkWidget* choice_focus_widget(GtkWidget* combo) {
  ChoiceParts parts;
  collect_focus_parts(combo, &parts);
  return parts.entry ? parts.entry : parts.button;
}

}  // namespace vorlent::platform::detail
