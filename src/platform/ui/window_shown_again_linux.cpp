// A window hidden and shown again (the main window back from the tray or
// the task bar) comes back as the user left it, and is read so.
//
// wx takes the focus out of a window it hides, and GTK gives a window shown
// with no focus its first control: the focus comes back where the user had
// it when the window went.
//
// Orca drops a window's activation when it believes the window active
// still: a window that went with no key Orca saw just before (or with one
// Orca counts as no work of the user's) leaves Orca's state as it was, and
// the window shown again comes back unread, its focused control being the
// object Orca last read. The first activation of a window shown again is
// therefore also told as the window's own focus, before the focus of its
// control: Orca, which took the activation as news, finds the window its
// object already and says nothing more; else it reads the window as the
// focus comes to it, and then the control.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

constexpr const char* kFocusWhenHidden = "vorlent-focus-when-hidden";  // on a window: a GWeakRef
constexpr const char* kShownAgain = "vorlent-shown-again";  // on a window: not activated since
constexpr const char* kShownAgainWatched = "vorlent-shown-again-watched";

void free_weak_ref(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

bool is_program_window(GtkWidget* widget) {
  return GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL;
}

// The focus taken out of a window already hidden: the one it had.
gboolean focus_taken_out(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 2) return TRUE;
  auto* window = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  auto* next = static_cast<GtkWidget*>(g_value_get_object(&values[1]));
  if (!window || !is_program_window(window) || next || gtk_widget_get_visible(window)) return TRUE;
  if (GtkWidget* had = gtk_window_get_focus(GTK_WINDOW(window))) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, had);
    g_object_set_data_full(G_OBJECT(window), kFocusWhenHidden, ref, free_weak_ref);
  }
  return TRUE;  // stay installed
}

// Before GTK, finding no focus in the window it shows, gives it the first
// control.
void restore_focus(GtkWidget* window) {
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kFocusWhenHidden));
  if (!ref) return;
  auto* had = static_cast<GtkWidget*>(g_weak_ref_get(ref));
  g_object_set_data(G_OBJECT(window), kFocusWhenHidden, nullptr);
  if (!had) return;
  if (!gtk_window_get_focus(GTK_WINDOW(window)) && gtk_widget_get_toplevel(had) == window &&
      gtk_widget_is_visible(had) && gtk_widget_is_sensitive(had) && gtk_widget_get_can_focus(had))
    gtk_window_set_focus(GTK_WINDOW(window), had);
  g_object_unref(had);
}

// Inside GTK's report of the activation, before the focus goes on to the
// window's control. ATK tells of a focus only when it is another object
// than the last told: the last is let go first, so that a window told
// before is told again.
void activation_as_focus(AtkObject* accessible, gpointer window) {
  if (!g_object_steal_data(G_OBJECT(window), kShownAgain)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  atk_focus_tracker_notify(nullptr);
  atk_focus_tracker_notify(accessible);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// A window restored from the task bar comes back as one shown again.
gboolean window_state_changed(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
    g_object_set_data(G_OBJECT(widget), kShownAgain, GINT_TO_POINTER(1));
  return FALSE;
}

void window_mapped(GtkWidget* widget) {
  if (!is_program_window(widget)) return;
  if (g_object_get_data(G_OBJECT(widget), kShownAgainWatched)) {
    g_object_set_data(G_OBJECT(widget), kShownAgain, GINT_TO_POINTER(1));
    restore_focus(widget);
    return;
  }
  // Its first showing: GTK's own activation tells of it.
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible || !ATK_IS_WINDOW(accessible)) return;
  g_object_set_data(G_OBJECT(widget), kShownAgainWatched, GINT_TO_POINTER(1));
  g_signal_connect_object(accessible, "activate", G_CALLBACK(activation_as_focus), widget, GConnectFlags(0));
  g_signal_connect(widget, "window-state-event", G_CALLBACK(window_state_changed), nullptr);
}

bool shown_again_installed = false;

}  // namespace

void install_window_shown_again() {
  if (shown_again_installed) return;
  shown_again_installed = true;
  on_every_map(window_mapped);
  if (guint set_focus = g_signal_lookup("set-focus", GTK_TYPE_WINDOW))
    g_signal_add_emission_hook(set_focus, 0, focus_taken_out, nullptr, nullptr);
}

}  // namespace vorlent::platform::detail
