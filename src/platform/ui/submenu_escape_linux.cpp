// Esc in a submenu closes that submenu alone and leaves the menu above it
// open on the submenu's entry, as Left does. GTK closes every menu at once,
// so the user who thought they were a level up sends the next Esc to the
// window (the main window hides on it). Esc in a menu with no menu above
// (a bar's menu, a context menu) closes it as GTK does.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/key_hook.h"

namespace vorlent::platform::detail {

namespace {

// The menu the keyboard is in: the one holding GTK's grab, or, while it has
// no entry selected (Left went back up), the menu above, as GTK passes the
// key on.
GtkWidget* menu_with_the_keyboard(GtkWidget* menu) {
  for (int depth = 0; depth < 64 && !gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)); ++depth) {
    GtkWidget* above = gtk_menu_shell_get_parent_shell(GTK_MENU_SHELL(menu));
    if (!above || !GTK_IS_MENU(above)) break;
    menu = above;
  }
  return menu;
}

bool close_one_level(GtkWidget* grab_widget, const GdkEventKey* event) {
  if (event->type != GDK_KEY_PRESS || event->keyval != GDK_KEY_Escape) return false;
  if (event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return false;
  if (!grab_widget || !GTK_IS_MENU(grab_widget)) return false;
  GtkWidget* menu = menu_with_the_keyboard(grab_widget);
  GtkWidget* above = gtk_menu_shell_get_parent_shell(GTK_MENU_SHELL(menu));
  if (!above || !GTK_IS_MENU(above)) return false;
  // GTK's own way back to the menu above, Left's, which leaves the submenu
  // shown; GtkMenu swaps the two ways in a right-to-left layout, as it swaps
  // Left and Right. The entry above stays selected and is read again.
  const bool rtl = gtk_widget_get_direction(menu) == GTK_TEXT_DIR_RTL;
  g_signal_emit_by_name(menu, "move-current", rtl ? GTK_MENU_DIR_CHILD : GTK_MENU_DIR_PARENT);
  gtk_menu_popdown(GTK_MENU(menu));
  return true;
}

}  // namespace

void install_submenu_escape() { take_keys(close_one_level); }

}  // namespace vorlent::platform::detail
