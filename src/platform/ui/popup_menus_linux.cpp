// A context menu (a list's menu opened by the Menu key or Shift+F10, a
// right click, a text field's own) opens with its first entry selected, so
// that a screen reader says the entry at once. GTK selects one only for a
// menu opened by a key it saw itself; the program opens its menus after the
// key's handler has returned. A choice's list is no such menu: it opens on
// the current value.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

void select_first_menu_entry(GtkWidget* widget) {
  if (!GTK_IS_MENU(widget)) return;
  // A menu bar's menus and submenus keep GTK's ways: their keys select. A
  // choice's list is mapped before GTK selects its value, which the reader
  // would hear after the first entry.
  GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(widget));
  if (attached && (GTK_IS_MENU_ITEM(attached) || GTK_IS_COMBO_BOX(attached))) return;
  GtkMenuShell* shell = GTK_MENU_SHELL(widget);
  if (!gtk_menu_shell_get_selected_item(shell)) gtk_menu_shell_select_first(shell, TRUE);
}

}  // namespace

void install_popup_menus() { on_every_map(select_first_menu_entry); }

}  // namespace vorlent::platform::detail
