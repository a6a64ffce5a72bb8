#include <wx/anybutton.h>
#include <wx/control.h>
#include <wx/dataview.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ui/accessible_name.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/list_cursor.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform {

namespace {

void name_widget(GtkWidget* w, const char* name) {
  if (!w) return;
  if (AtkObject* a = gtk_widget_get_accessible(w)) atk_object_set_name(a, name);
}

// The widgets that stand for the control: its outer widget and the one that
// takes the focus (a data view's tree view sits inside a scrolled window).
template <class F>
void for_each_widget(wxWindow* window, F&& f) {
  if (!window) return;
  GtkWidget* outer = static_cast<GtkWidget*>(window->GetHandle());
  GtkWidget* inner = window->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(window)) inner = dv->GtkGetTreeView();
  if (outer) f(outer);
  if (inner && inner != outer) f(inner);
}

// --- Choices -------------------------------------------------------------
// GTK focuses a toggle button deep inside the combo box (combo > box >
// button), or the entry of an editable one; neither carries the combo's name.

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

void name_choice(GtkWidget* outer, const wxString& name) {
  bool first = g_object_get_data(G_OBJECT(outer), kChoiceLabelKey) == nullptr;
  g_object_set_data_full(G_OBJECT(outer), kChoiceLabelKey, g_strdup(name.utf8_str()), g_free);
  ChoiceParts parts;
  collect_focus_parts(outer, &parts);
  // The boxes between the combo and its button show up as nameless fillers.
  for (GtkWidget* box : parts.boxes) name_widget(box, name.utf8_str());
  // An entry shows the value itself; a button is read by its name.
  if (parts.entry) name_widget(parts.entry, name.utf8_str());
  if (first && parts.button) {
    // Programmatic selections emit "changed" too, so the name never lags.
    g_signal_connect(outer, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer button) {
                       name_choice_button(combo, GTK_WIDGET(button));
                     }), parts.button);
  }
  name_choice_button(GTK_COMBO_BOX(outer), parts.button);
}

// --- Labels and buttons ---------------------------------------------------
// wx links every label to the next focusable control so that the control is
// "labelled by" it; for a button (which has its own text) that is wrong:
// "0%" before a cancel button would be read as its label. A label with a
// mnemonic of its own keeps its target. A list (a list box, a data view,
// the list of a stock choice dialog) is linked by its scrolled window, which
// a reader never visits: the label names the list itself.
void fix_label_target(GtkLabel* label) {
  GtkWidget* target = gtk_label_get_mnemonic_widget(label);
  if (target && GTK_IS_SCROLLED_WINDOW(target)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(target));
    if (child && GTK_IS_TREE_VIEW(child)) gtk_label_set_mnemonic_widget(label, child);
    return;
  }
  if (!target || !GTK_IS_BUTTON(target)) return;
  // A button's own text stays its label.
  if (gtk_widget_is_ancestor(GTK_WIDGET(label), target)) return;
  if (gtk_label_get_mnemonic_keyval(label) != GDK_KEY_VoidSymbol) return;
  // A choice's own button is the right target for its label.
  for (GtkWidget* p = gtk_widget_get_parent(target); p; p = gtk_widget_get_parent(p))
    if (GTK_IS_COMBO_BOX(p)) return;
  gtk_label_set_mnemonic_widget(label, nullptr);
}

// "notify" takes no emission hooks, so each label is watched from the
// first time it is shown (wx links it when it orders the tab chain, before
// or after that).
void watch_label(GtkWidget* widget) {
  if (!GTK_IS_LABEL(widget)) return;
  GObject* object = G_OBJECT(widget);
  if (!g_object_get_data(object, "vorlent-label-watched")) {
    g_object_set_data(object, "vorlent-label-watched", GINT_TO_POINTER(1));
    g_signal_connect(object, "notify::mnemonic-widget",
                     G_CALLBACK(+[](GObject* label, GParamSpec*, gpointer) {
                       fix_label_target(GTK_LABEL(label));
                     }), nullptr);
  }
  fix_label_target(GTK_LABEL(widget));
}

// --- Text fields ------------------------------------------------------------
// GTK tells a screen reader twice that an entry got the focus: at once, and
// again a moment later from the main loop. An entry that selects its text on
// focus reports the selection and the caret in between; Orca then takes the
// caret's entry as focused silently and drops the focus reports as nothing
// new, so a filled field is read as "clip selected" without its name. The
// text is selected after GTK's second report instead (or, should none come,
// after a short while), as GTK would have selected it.

constexpr guint kSelectWaitMs = 300;
constexpr const char* kPendingKey = "vorlent-select-pending";

// Kept on the entry while it waits; goes with the entry.
struct PendingSelect {
  GtkWidget* entry;
  AtkObject* accessible;
  gulong reported = 0;  // the handler waiting for the second report
  guint source = 0;     // the time limit, then the call that selects
  std::string text;
  int start = 0, end = 0;
};

void free_pending(gpointer data) {
  auto* p = static_cast<PendingSelect*>(data);
  if (p->reported) g_signal_handler_disconnect(p->accessible, p->reported);
  if (p->source) g_source_remove(p->source);
  g_object_unref(p->accessible);
  delete p;
}

gboolean select_now(gpointer data) {
  auto* p = static_cast<PendingSelect*>(data);
  p->source = 0;  // ends with this call
  GtkWidget* entry = p->entry;
  int start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  // A key typed or a caret set by the program meanwhile wins.
  const bool untouched = start == p->start && end == p->end && p->text == (text ? text : "");
  g_object_set_data(G_OBJECT(entry), kPendingKey, nullptr);  // frees p
  if (untouched && gtk_widget_has_focus(entry)) gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  return G_SOURCE_REMOVE;
}

void focus_reported(AtkObject*, const char* name, gboolean on, gpointer data) {
  if (!on || !name || std::string(name) != "focused") return;
  auto* p = static_cast<PendingSelect*>(data);
  g_signal_handler_disconnect(p->accessible, p->reported);
  p->reported = 0;
  if (p->source) g_source_remove(p->source);
  // Once the report has gone out.
  p->source = g_idle_add(select_now, p);
}

void entry_grab_focus(GtkWidget* widget, gpointer) {
  gboolean select = FALSE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", &select, nullptr);
  if (!select || !gtk_editable_get_editable(GTK_EDITABLE(widget))) return;
  // A click places the caret; GTK selects nothing then.
  if (GdkEvent* event = gtk_get_current_event()) {
    const bool click = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
                       event->type == GDK_3BUTTON_PRESS;
    gdk_event_free(event);
    if (click) return;
  }
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  const bool had_focus = gtk_widget_has_focus(widget);
  g_signal_stop_emission_by_name(widget, "grab-focus");
  g_object_set_data(G_OBJECT(widget), kPendingKey, nullptr);
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
  if (had_focus || !gtk_widget_has_focus(widget)) {
    // No focus is reported now (the entry had it, or its window has none
    // yet): select at once, as GTK does.
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    return;
  }
  auto* p = new PendingSelect;
  p->entry = widget;
  p->accessible = ATK_OBJECT(g_object_ref(accessible));
  const char* text = gtk_entry_get_text(GTK_ENTRY(widget));
  p->text = text ? text : "";
  gtk_editable_get_selection_bounds(GTK_EDITABLE(widget), &p->start, &p->end);
  g_object_set_data_full(G_OBJECT(widget), kPendingKey, p, free_pending);
  p->reported = g_signal_connect(accessible, "state-change", G_CALLBACK(focus_reported), p);
  p->source = g_timeout_add(kSelectWaitMs, select_now, p);
}

void watch_entry(GtkWidget* widget) {
  if (!GTK_IS_ENTRY(widget)) return;
  GObject* object = G_OBJECT(widget);
  if (g_object_get_data(object, "vorlent-entry-watched")) return;
  g_object_set_data(object, "vorlent-entry-watched", GINT_TO_POINTER(1));
  g_signal_connect(object, "grab-focus", G_CALLBACK(entry_grab_focus), nullptr);
}

void install_hooks() {
  detail::on_every_map(watch_label);
  detail::on_every_map(watch_entry);
  keep_list_cursors_on_selection();
  keep_focus_of_disabled_controls();
  open_context_menus_on_first_entry();
}

bool is_own_label(wxWindow* window, const wxString& name) {
  auto* button = dynamic_cast<wxAnyButton*>(window);
  if (!button) return false;
  return wxControl::RemoveMnemonics(button->GetLabel()) == wxControl::RemoveMnemonics(name);
}

}  // namespace

void set_accessible_name(wxWindow* window, const wxString& name) {
  if (!window) return;
  install_hooks();
  window->SetName(name);
  if (dynamic_cast<wxStaticText*>(window)) {
    set_accessible_description(window, name);
    return;
  }
  // GTK reads a button by its label, without the marker, as the label changes.
  if (is_own_label(window, name)) return;
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  if (outer && GTK_IS_COMBO_BOX(outer)) {
    name_widget(outer, name.utf8_str());
    name_choice(outer, name);
    return;
  }
  for_each_widget(window, [&](GtkWidget* w) { name_widget(w, name.utf8_str()); });
}

void set_accessible_description(wxWindow* window, const wxString& description) {
  for_each_widget(window, [&](GtkWidget* w) {
    if (AtkObject* a = gtk_widget_get_accessible(w))
      atk_object_set_description(a, description.utf8_str());
  });
}

wxString accessible_name(wxWindow* window) {
  wxString out;
  for_each_widget(window, [&](GtkWidget* w) {
    if (!out.empty()) return;
    if (AtkObject* a = gtk_widget_get_accessible(w))
      if (const char* n = atk_object_get_name(a)) out = wxString::FromUTF8(n);
  });
  return out;
}

wxString focus_accessible_name(wxWindow* window) {
  if (!window) return {};
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  if (outer && GTK_IS_COMBO_BOX(outer)) {
    ChoiceParts parts;
    collect_focus_parts(outer, &parts);
    GtkWidget* focus = parts.entry ? parts.entry : parts.button;
    if (focus)
      if (AtkObject* a = gtk_widget_get_accessible(focus))
        if (const char* n = atk_object_get_name(a)) return wxString::FromUTF8(n);
    return {};
  }
  return accessible_name(window);
}

void set_mnemonic_target(wxWindow* label, wxWindow* target) {
  if (!label || !target) return;
  install_hooks();
  auto* widget = static_cast<GtkWidget*>(label->GetHandle());
  GtkWidget* focus = target->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(target)) focus = dv->GtkGetTreeView();
  if (!widget || !GTK_IS_LABEL(widget) || !focus) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(widget), focus);
  // wx points the mnemonic at the control's outer widget (a data view's
  // scrolled window) when it realises it; the label's own signal wins.
  g_signal_connect(widget, "mnemonic-activate",
                   G_CALLBACK(+[](GtkWidget*, gboolean, gpointer data) -> gboolean {
                     gtk_widget_grab_focus(GTK_WIDGET(data));
                     return TRUE;
                   }),
                   focus);
}

}  // namespace vorlent::platform
