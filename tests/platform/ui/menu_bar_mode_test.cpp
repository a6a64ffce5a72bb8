// Alt pressed and released alone puts the focus on the menu bar's first
// title; Esc gives it back to the control that had it. A menu opened from
// there keeps the focus off the control until the menu closes.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>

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

// Counts the focus-in events a widget gets.
struct FocusIns {
  int count = 0;
  gulong id = 0;
  GtkWidget* widget = nullptr;
  explicit FocusIns(GtkWidget* w) : widget(w) {
    id = g_signal_connect(w, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                            ++*static_cast<int*>(data);
                            return FALSE;
                          }),
                          &count);
  }
  ~FocusIns() { g_signal_handler_disconnect(widget, id); }
};

struct MenuFromTheBar : FixWindow {
  wxMenu* account = nullptr;
  wxButton* button = nullptr;
  int box_entry = 0;

  void SetUp() override {
    FixWindow::SetUp();
    auto* bar = new wxMenuBar;
    account = new wxMenu;
    account->Append(wxID_ANY, wxString::FromUTF8("扫码登录"));
    box_entry = account->Append(wxID_ANY, wxString::FromUTF8("关于"))->GetId();
    bar->Append(account, wxString::FromUTF8("账号(&A)"));
    auto* settings = new wxMenu;
    settings->Append(wxID_ANY, wxString::FromUTF8("选项"));
    bar->Append(settings, wxString::FromUTF8("设置(&S)"));
    frame->SetMenuBar(bar);
    button = add(new wxButton(panel, wxID_ANY, "rows"));
  }

  bool account_open() const {
    GtkWidget* m = account->m_menu;
    return gtk_widget_get_mapped(m) && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(m));
  }
  void key_in_menu(unsigned keyval) {
    press_key_on(gtk_widget_get_window(gtk_widget_get_toplevel(account->m_menu)), keyval);
  }
  // The X input focus itself, as a window manager gives it: a menu's grab
  // ends with the focus going back to where X has it.
  ::testing::AssertionResult show_with_x_focus() {
    if (auto shown = show(); !shown) return shown;
    auto* top = static_cast<GtkWidget*>(frame->GetHandle());
    gdk_window_focus(gtk_widget_get_window(top), GDK_CURRENT_TIME);
    if (!pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }))
      return ::testing::AssertionFailure() << "GTK never saw the X focus";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult in_the_bar() {
    button->SetFocus();
    if (!wait_focus_on(button)) return ::testing::AssertionFailure() << "the button never had the focus";
    tap_alt(frame);
    if (!pump_until([] { return platform::menu_bar_mode_active(); }))
      return ::testing::AssertionFailure() << "Alt never reached the bar";
    return ::testing::AssertionSuccess();
  }
};

// A reader hears the control that gets the focus: one focused before the
// menu opens is read in place of the menu. The focus comes back once the
// menu has closed.
TEST_F(MenuFromTheBar, TheMenuOpensWithoutTheFocusGoingBackFirst) {
  ASSERT_TRUE(show_with_x_focus());
  const struct {
    const char* name;
    unsigned key;
  } table[] = {{"Down", GDK_KEY_Down}, {"Enter", GDK_KEY_Return}, {"its letter", GDK_KEY_a}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(in_the_bar());
    FocusIns ins(button->GetConnectWidget());
    press(c.key);
    ASSERT_TRUE(pump_until([&] { return account_open(); }));
    EXPECT_EQ(ins.count, 0) << "the button had the focus back before the menu opened";
    EXPECT_FALSE(platform::menu_bar_mode_active());
    key_in_menu(GDK_KEY_Escape);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(account->m_menu); }));
    EXPECT_TRUE(wait_focus_on(button));
    EXPECT_EQ(ins.count, 1);
  }
}

// Alt tapped in an open menu leaves the focus with the menu: the button is
// told of it once, as the menu closes.
TEST_F(MenuFromTheBar, AltInAnOpenMenuKeepsTheFocusOffTheControl) {
  ASSERT_TRUE(show_with_x_focus());
  ASSERT_TRUE(in_the_bar());
  FocusIns ins(button->GetConnectWidget());
  press(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return account_open(); }));
  key_in_menu(GDK_KEY_Alt_L);
  run_queued();
  ASSERT_TRUE(account_open());
  EXPECT_EQ(ins.count, 0) << "the button had the focus back under the open menu";
  key_in_menu(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(account->m_menu); }));
  EXPECT_TRUE(wait_focus_on(button));
  run_queued();
  EXPECT_EQ(ins.count, 1);
}

// An entry that opens a box: the focus goes back while the box is in front
// without being told, or once the box has gone, never onto the title.
TEST_F(MenuFromTheBar, AnEntryThatOpensABoxHasTheFocusBackAfterIt) {
  bool button_focused_under_box = true;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent&) {
    frame->CallAfter([&] {
      wxDialog box(frame, wxID_ANY, wxString::FromUTF8("关于"));
      wxTimer timer;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!gtk_widget_get_mapped(static_cast<GtkWidget*>(box.GetHandle()))) {
          if (std::chrono::steady_clock::now() < give_up) return;
          timer.Stop();
          ADD_FAILURE() << "the box was never mapped";
          box.EndModal(wxID_CANCEL);
          return;
        }
        timer.Stop();
        // Once the calls queued as the menu closed have run.
        bool queued_done = false;
        wxTheApp->CallAfter([&] { queued_done = true; });
        pump_until([&] { return queued_done; });
        button_focused_under_box = gtk_widget_has_focus(button->GetConnectWidget());
        box.EndModal(wxID_OK);
      });
      timer.Start(20);
      box.ShowModal();
    });
  }, box_entry);
  ASSERT_TRUE(show_with_x_focus());
  ASSERT_TRUE(in_the_bar());
  press(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return account_open(); }));
  key_in_menu(GDK_KEY_Down);
  key_in_menu(GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(account->m_menu); }));
  EXPECT_TRUE(wait_focus_on(button, 10000));
  EXPECT_FALSE(button_focused_under_box) << "the button was told it had the focus while the box was in front";
  GtkWidget* focus = gtk_focus();
  EXPECT_FALSE(focus && GTK_IS_MENU_ITEM(focus));
}

}  // namespace
}  // namespace vorlent::testing
