// A context menu opens on its first entry, which a screen reader says at
// once; a choice's list opens on its current value.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <vector>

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

// Every entry of a choice's list as it is selected, in order: a screen
// reader says each.
struct Selections {
  std::vector<int> entries;
};

TEST_F(PopupMenus, AChoiceOpensOnItsCurrentValue) {
  wxArrayString items;
  for (const char* item : {"全部", "动画", "音乐", "游戏"}) items.Add(wxString::FromUTF8(item));
  auto* choice = add(new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, items));
  choice->SetSelection(2);
  ASSERT_TRUE(show());
  choice->SetFocus();
  auto* combo = static_cast<GtkWidget*>(choice->GetHandle());
  ASSERT_TRUE(pump_until([&] { return gtk_focus() && gtk_widget_is_ancestor(gtk_focus(), combo); }));
  AtkObject* popup_accessible = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo));
  ASSERT_NE(popup_accessible, nullptr);
  GtkWidget* popup = gtk_accessible_get_widget(GTK_ACCESSIBLE(popup_accessible));
  ASSERT_TRUE(popup && GTK_IS_MENU(popup));
  Selections seen;
  GList* children = gtk_container_get_children(GTK_CONTAINER(popup));
  int at = 0;
  for (GList* c = children; c; c = c->next, ++at) {
    g_object_set_data(G_OBJECT(c->data), "entry", GINT_TO_POINTER(at));
    g_signal_connect(c->data, "select", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                       static_cast<Selections*>(data)->entries.push_back(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "entry")));
                     }),
                     &seen);
  }
  g_list_free(children);
  press(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(popup) && selected_entry(popup) >= 0; }));
  EXPECT_EQ(selected_entry(popup), 2);
  ASSERT_FALSE(seen.entries.empty());
  EXPECT_EQ(seen.entries.front(), 2) << "the list opened on entry " << seen.entries.front();
  gtk_menu_popdown(GTK_MENU(popup));
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popup); }));
  EXPECT_EQ(choice->GetSelection(), 2);
}

}  // namespace
}  // namespace vorlent::testing
