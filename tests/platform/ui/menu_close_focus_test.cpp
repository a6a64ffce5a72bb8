// A menu closed by Esc or by an entry that opens no window has the control
// that kept the focus reported as focused again; an entry that moves the
// focus has that move reported, and nothing more.
#include <wx/button.h>
#include <wx/menu.h>

#include "fix_window.h"
#include "platform/ui/menu_bar_mode.h"

namespace vorlent::testing {
namespace {

struct MenuCloseFocus : FixWindow {
  wxDataViewListCtrl* list = nullptr;
  wxButton* button = nullptr;
  GtkWidget* menu = nullptr;  // the bar's first menu
  int reports = 0;            // the list reported as focused
  int one_move = 0;           // the reports of one move of the focus to the list

  void SetUp() override {
    FixWindow::SetUp();
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_ANY, wxString::FromUTF8("什么也不开"));
    const int moves = file->Append(wxID_ANY, wxString::FromUTF8("移到按钮"))->GetId();
    bar->Append(file, wxString::FromUTF8("文件(&F)"));
    frame->SetMenuBar(bar);
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { button->SetFocus(); }, moves);
    menu = file->m_menu;
    list = add(new wxDataViewListCtrl(panel, wxID_ANY), 1);
    list->AppendTextColumn("标题");
    for (const char* t : {"第一行", "第二行"}) append_row(list, t);
    button = add(new wxButton(panel, wxID_ANY, "rows"));
    AtkObject* a = gtk_widget_get_accessible(list->GtkGetTreeView());
    g_signal_connect(a, "state-change::focused", G_CALLBACK(+[](AtkObject*, const char*, gboolean on, gpointer data) {
                       if (on) ++*static_cast<int*>(data);
                     }),
                     &reports);
  }

  // The X input focus itself, as a window manager gives it: a menu's grab
  // ends with the focus going back to where X has it.
  ::testing::AssertionResult give_x_focus() {
    auto* top = static_cast<GtkWidget*>(frame->GetHandle());
    gdk_window_focus(gtk_widget_get_window(top), GDK_CURRENT_TIME);
    if (!pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }))
      return ::testing::AssertionFailure() << "GTK never saw the X focus";
    return ::testing::AssertionSuccess();
  }

  // What GTK reports of the focus moved to the list, once.
  ::testing::AssertionResult count_one_move() {
    button->SetFocus();
    if (!wait_focus_on(button)) return ::testing::AssertionFailure() << "the button never had the focus";
    run_queued();
    reports = 0;
    list->SetFocus();
    if (!pump_until([&] { return reports > 0; })) return ::testing::AssertionFailure() << "no report of a move";
    run_queued();
    one_move = reports;
    return ::testing::AssertionSuccess();
  }

  // The bar's first menu, opened from the list by Alt and Down, as a user
  // opens it; its first entry is selected.
  ::testing::AssertionResult open_menu() {
    list->SetFocus();
    if (!wait_focus_on(list)) return ::testing::AssertionFailure() << "the list never had the focus";
    tap_alt(frame);
    if (!pump_until([] { return platform::menu_bar_mode_active(); }))
      return ::testing::AssertionFailure() << "Alt never reached the bar";
    press(GDK_KEY_Down);
    if (!pump_until([&] { return gtk_widget_get_mapped(menu) && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)); }))
      return ::testing::AssertionFailure() << "the menu never opened";
    pump(100);
    reports = 0;
    return ::testing::AssertionSuccess();
  }
  void key_in_menu(unsigned keyval) { press_key_on(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), keyval); }
};

TEST_F(MenuCloseFocus, TheListIsReportedAgainWhenTheMenuCloses) {
  ASSERT_TRUE(show());
  ASSERT_TRUE(give_x_focus());
  ASSERT_TRUE(count_one_move());
  struct Case {
    const char* name;
    std::vector<unsigned> keys;
  } cases[] = {
      {"Esc", {GDK_KEY_Escape}},
      {"an entry that opens nothing", {GDK_KEY_Return}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(open_menu());
    for (unsigned k : c.keys) key_in_menu(k);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(menu); }));
    EXPECT_TRUE(pump_until([&] { return reports > 0; })) << "the list was never reported";
    EXPECT_EQ(gtk_focus(), list->GtkGetTreeView());
    pump(200);
    EXPECT_EQ(reports, one_move) << "the list is reported as one move of the focus, once";
  }
}

TEST_F(MenuCloseFocus, AnEntryThatMovesTheFocusHasOnlyThatMoveReported) {
  ASSERT_TRUE(show());
  ASSERT_TRUE(give_x_focus());
  ASSERT_TRUE(open_menu());
  key_in_menu(GDK_KEY_Down);
  key_in_menu(GDK_KEY_Return);
  ASSERT_TRUE(wait_focus_on(button));
  pump(300);
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace vorlent::testing
