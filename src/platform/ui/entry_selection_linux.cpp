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
#include "platform/ui/focus_report_wait.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

constexpr guint kSelectWaitMs = 300;
constexpr const char* kPendingKey = "vorlent-select-pending";

// The field as the focus came to it.
struct PendingSelect {
  std::string text;
  int start = 0, end = 0;
};

void select_now(GtkWidget* entry, gpointer data) {
  auto* p = static_cast<PendingSelect*>(data);
  int start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  // A key typed or a caret set by the program meanwhile wins.
  const bool untouched = start == p->start && end == p->end && p->text == (text ? text : "");
  if (untouched && gtk_widget_has_focus(entry)) gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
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
  if (!gtk_widget_get_accessible(widget)) return;
  const bool had_focus = gtk_widget_has_focus(widget);
  g_signal_stop_emission_by_name(widget, "grab-focus");
  end_focus_report_wait(widget, kPendingKey);
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
  if (had_focus || !gtk_widget_has_focus(widget)) {
    // No focus is reported now (the entry had it, or its window has none
    // yet): select at once, as GTK does.
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    return;
  }
  auto* p = new PendingSelect;
  const char* text = gtk_entry_get_text(GTK_ENTRY(widget));
  p->text = text ? text : "";
  gtk_editable_get_selection_bounds(GTK_EDITABLE(widget), &p->start, &p->end);
  wait_for_focus_report(widget, kPendingKey, kSelectWaitMs, select_now, p,
                        [](gpointer d) { delete static_cast<PendingSelect*>(d); });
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
