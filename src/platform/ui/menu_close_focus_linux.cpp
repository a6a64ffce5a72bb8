// A menu that closes (by Esc, or by an entry that opens no window) leaves
// the keyboard focus where it was before the menu opened: GTK never moved
// it, so it reports nothing, and the screen reader, whose last object was
// the menu entry, says nothing until the next key. Once every menu is
// closed, the control that holds the focus in the active window is
// reported as focused again, unless the focus has moved meanwhile (a
// window opened, the entry's work moved it), which is reported anyway.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"

namespace vorlent::platform::detail {

namespace {

// Counts every focus change of any widget, so that a report waiting for
// its turn knows whether the focus moved since the menu closed.
guint64 focus_changes = 0;
guint pending = 0;

GtkWindow* active_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w && !found; w = w->next)
    if (gtk_window_is_active(GTK_WINDOW(w->data))) found = GTK_WINDOW(w->data);
  g_list_free(all);
  return found;
}

struct Closed {
  guint64 changes;
  GtkWindow* window;  // weak
  GtkWidget* focus;   // weak
};

void forget(Closed* c) {
  if (c->window) g_object_remove_weak_pointer(G_OBJECT(c->window), reinterpret_cast<gpointer*>(&c->window));
  if (c->focus) g_object_remove_weak_pointer(G_OBJECT(c->focus), reinterpret_cast<gpointer*>(&c->focus));
  delete c;
}

gboolean report_focus(gpointer data) {
  auto* c = static_cast<Closed*>(data);
  pending = 0;
  // Another menu, or a modal window, holds the keyboard now.
  const bool still = c->window && c->focus && c->changes == focus_changes && !gtk_grab_get_current() &&
                     active_window() == c->window && gtk_window_get_focus(c->window) == c->focus &&
                     gtk_widget_has_focus(c->focus);
  if (still)
    if (AtkObject* a = gtk_widget_get_accessible(c->focus)) atk_object_notify_state_change(a, ATK_STATE_FOCUSED, TRUE);
  forget(c);
  return G_SOURCE_REMOVE;
}

gboolean on_deactivate(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 1) return TRUE;
  auto* shell = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  // A choice's list: the choice says its new value itself.
  if (GTK_IS_MENU(shell)) {
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(shell));
    if (attached && GTK_IS_COMBO_BOX(attached)) return TRUE;
  }
  if (pending) return TRUE;  // a menu and its submenus close together
  GtkWindow* window = active_window();
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  // A bar's title in its keyboard mode: the mode gives the focus back, and
  // that move is heard.
  if (!focus || GTK_IS_MENU_ITEM(focus)) return TRUE;
  auto* c = new Closed{focus_changes, window, focus};
  g_object_add_weak_pointer(G_OBJECT(c->window), reinterpret_cast<gpointer*>(&c->window));
  g_object_add_weak_pointer(G_OBJECT(c->focus), reinterpret_cast<gpointer*>(&c->focus));
  // After the entry's own work and what it queued (wx runs its queued calls
  // at low priority), so that a window it opens counts.
  pending = g_idle_add_full(G_PRIORITY_LOW + 10, report_focus, c, nullptr);
  return TRUE;  // stay installed
}

gboolean count_focus_change(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  // A window taking the keyboard back from a closed menu is no move of the
  // focus between controls.
  if (n >= 1 && !GTK_IS_WINDOW(g_value_get_object(&values[0]))) ++focus_changes;
  return TRUE;
}

}  // namespace

void install_menu_close_focus() {
  g_type_class_unref(g_type_class_ref(GTK_TYPE_MENU_SHELL));
  if (guint deactivate = g_signal_lookup("deactivate", GTK_TYPE_MENU_SHELL))
    g_signal_add_emission_hook(deactivate, 0, on_deactivate, nullptr, nullptr);
  for (const char* signal : {"focus-in-event", "focus-out-event"})
    if (guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET))
      g_signal_add_emission_hook(id, 0, count_focus_change, nullptr, nullptr);
}

}  // namespace vorlent::platform::detail
