// Esc in a submenu closes that submenu alone: the menu above stays open on
// the submenu's entry, and only the next Esc closes it.
#include <wx/button.h>
#include <wx/menu.h>

#include "fix_window.h"
#include "platform/ui/menu_bar_mode.h"

namespace vorlent::testing {
namespace {

struct SubmenuEscape : FixWindow {
  wxMenu* content = nullptr;
  wxMenu* history = nullptr;
  wxMenuItem* history_entry = nullptr;
  wxButton* button = nullptr;

  void SetUp() override {
    FixWindow::SetUp();
    auto* bar = new wxMenuBar;
    content = new wxMenu;
    history = new wxMenu;
    history->Append(wxID_ANY, wxString::FromUTF8("观看历史"));
    history->Append(wxID_ANY, wxString::FromUTF8("清空观看历史"));
    history_entry = content->AppendSubMenu(history, wxString::FromUTF8("历史记录(&H)"));
    content->Append(wxID_ANY, wxString::FromUTF8("稍后再看"));
    bar->Append(content, wxString::FromUTF8("内容(&C)"));
    frame->SetMenuBar(bar);
    button = add(new wxButton(panel, wxID_ANY, "rows"));
  }

  static GtkWidget* selected(wxMenu* menu) { return gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu->m_menu)); }
  static bool open_on_an_entry(wxMenu* menu) { return gtk_widget_get_mapped(menu->m_menu) && selected(menu); }
  void key_in(wxMenu* menu, unsigned keyval) {
    press_key_on(gtk_widget_get_window(gtk_widget_get_toplevel(menu->m_menu)), keyval);
  }

  // The bar's menu opened from the button by Alt and its letter, and its
  // submenu by Right, as a user reaches it.
  ::testing::AssertionResult open_submenu() {
    button->SetFocus();
    if (!wait_focus_on(button)) return ::testing::AssertionFailure() << "the button never had the focus";
    tap_alt(frame);
    if (!pump_until([] { return platform::menu_bar_mode_active(); }))
      return ::testing::AssertionFailure() << "Alt never reached the bar";
    press(GDK_KEY_c);
    if (!pump_until([&] { return open_on_an_entry(content); })) return ::testing::AssertionFailure() << "no menu";
    key_in(content, GDK_KEY_Right);
    if (!pump_until([&] { return open_on_an_entry(history); })) return ::testing::AssertionFailure() << "no submenu";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SubmenuEscape, EscClosesTheSubmenuAloneAndTheNextEscTheMenu) {
  ASSERT_TRUE(show());
  ASSERT_TRUE(open_submenu());
  key_in(history, GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(history->m_menu); })) << "the submenu stayed open";
  EXPECT_TRUE(gtk_widget_get_mapped(content->m_menu)) << "the menu above closed with it";
  EXPECT_EQ(selected(content), history_entry->GetMenuItem()) << "the submenu's entry is no longer selected";
  // The menu above has the keys again: Down moves there, and Up comes back.
  key_in(content, GDK_KEY_Down);
  EXPECT_TRUE(pump_until([&] { return selected(content) && selected(content) != history_entry->GetMenuItem(); }));
  key_in(content, GDK_KEY_Up);
  EXPECT_TRUE(pump_until([&] { return selected(content) == history_entry->GetMenuItem(); }));
  // Right opens it again, and Esc closes it alone again.
  key_in(content, GDK_KEY_Right);
  ASSERT_TRUE(pump_until([&] { return open_on_an_entry(history); }));
  key_in(history, GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(history->m_menu); }));
  EXPECT_TRUE(gtk_widget_get_mapped(content->m_menu));
  EXPECT_TRUE(frame->IsShown());
  // Esc in the bar's own menu closes it, and the button has the focus again.
  key_in(content, GDK_KEY_Escape);
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(content->m_menu); }));
  EXPECT_TRUE(wait_focus_on(button));
}

}  // namespace
}  // namespace vorlent::testing
