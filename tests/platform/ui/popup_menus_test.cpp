// A context menu opens on its first entry, which a screen reader says at
// once.
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using PopupMenus = FixWindow;

// The entry of the shown menu that is selected, or -1.
int selected_entry(GtkWidget* menu) {
  GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
  if (!item) return -1;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  int at = g_list_index(children, item);
  g_list_free(children);
  return at;
}

TEST_F(PopupMenus, AContextMenuOpensOnItsFirstEntry) {
  auto* button = add(new wxButton(panel, wxID_ANY, "rows"));
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  wxMenu menu;
  menu.Append(wxID_ANY, wxString::FromUTF8("打开"));
  menu.Append(wxID_ANY, wxString::FromUTF8("复制"));
  int seen = -2;
  // Inside the menu's own loop once it is shown.
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    GtkWidget* popup = menu.m_menu;
    if (!gtk_widget_get_mapped(popup)) return;
    timer.Stop();
    pump_until([&] { return selected_entry(popup) >= 0; }, 1000);
    seen = selected_entry(popup);
    gtk_menu_popdown(GTK_MENU(popup));
  });
  timer.Start(20);
  // As a key's handler opens a row's menu, after the key.
  button->CallAfter([&] { button->PopupMenu(&menu); });
  ASSERT_TRUE(pump_until([&] { return seen != -2; }, 5000));
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace vorlent::testing
