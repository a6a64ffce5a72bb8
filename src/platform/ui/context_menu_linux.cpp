#include "platform/ui/context_menu.h"

#include <gtk/gtk.h>

#include "platform/ui/map_hook.h"

namespace vorlent::platform {

namespace {

void select_first_entry(GtkWidget* widget) {
  if (!GTK_IS_MENU(widget)) return;
  // A menu bar's menus and submenus keep GTK's ways: their keys select.
  GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(widget));
  if (attached && GTK_IS_MENU_ITEM(attached)) return;
  GtkMenuShell* shell = GTK_MENU_SHELL(widget);
  if (!gtk_menu_shell_get_selected_item(shell)) gtk_menu_shell_select_first(shell, TRUE);
}

}  // namespace

void open_context_menus_on_first_entry() { detail::on_every_map(select_first_entry); }

}  // namespace vorlent::platform
