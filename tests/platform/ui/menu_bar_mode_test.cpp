// Alt pressed and released alone puts the focus on the menu bar's first
// title; Esc gives it back to the control that had it.
#include <wx/button.h>
#include <wx/menu.h>

#include "fix_window.h"
#include "platform/ui/menu_bar_mode.h"

namespace vorlent::testing {
namespace {

using MenuBarMode = FixWindow;

TEST_F(MenuBarMode, AltAloneReachesTheBarAndEscLeavesIt) {
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  file->Append(wxID_ANY, wxString::FromUTF8("打开"));
  bar->Append(file, wxString::FromUTF8("文件(&F)"));
  auto* settings = new wxMenu;
  settings->Append(wxID_ANY, wxString::FromUTF8("选项"));
  bar->Append(settings, wxString::FromUTF8("设置(&S)"));
  frame->SetMenuBar(bar);
  auto* button = add(new wxButton(panel, wxID_ANY, "rows"));
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  tap_alt(frame);
  ASSERT_TRUE(pump_until([] { return platform::menu_bar_mode_active(); }));
  GtkWidget* title = gtk_focus();
  ASSERT_TRUE(title && GTK_IS_MENU_ITEM(title));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(title)), "文件(_F)");
  press(GDK_KEY_Escape);
  EXPECT_TRUE(pump_until([] { return !platform::menu_bar_mode_active(); }));
  EXPECT_TRUE(wait_focus_on(button));
}

}  // namespace
}  // namespace vorlent::testing
