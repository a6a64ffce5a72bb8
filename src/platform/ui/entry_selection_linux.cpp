// GTK tells a screen reader twice that an entry got the focus: at once, and
// again a moment later from the main loop. An entry that selects its text on
// focus reports the selection and the caret in between; Orca then takes the
// caret's entry as focused silently and drops the focus reports as nothing
// new, so a filled field is read as "clip selected" without its name. The
// text is selected after GTK's second report instead (or, should none come,
// after a short while), as GTK would have selected it.

#include <gtk/gtk.h>

#include <string>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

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

}  // namespace

void install_entry_selection() { on_every_map(watch_entry); }

}  // namespace vorlent::platform::detail
