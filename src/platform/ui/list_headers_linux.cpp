// GTK's tree view gives the focus to a column header on Tab from the
// control before the list and on Shift+Tab from its rows; there it does
// nothing and a reader says only "table column header". In the program's
// lists Tab moves between the rows and the controls around the list
// instead. A header reached by the mouse keeps GTK's own keys.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"
#include "platform/ui/tree_view.h"

namespace vorlent::platform::detail {

namespace {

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

void skip_headers_of(GtkWidget* widget) {
  if (!newly_seen_program_list(widget, "vorlent-headers-skipped")) return;
  g_signal_connect(widget, "focus", G_CALLBACK(focus_past_headers), nullptr);
}

}  // namespace

void install_list_headers() { on_every_map(skip_headers_of); }

}  // namespace vorlent::platform::detail
