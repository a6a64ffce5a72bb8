// A control disabled while it has the focus hands the focus to where its
// window said the user goes on, else on as Tab would but never to a button
// that closes the window, and gets it back when it is enabled again unless
// a key was pressed meanwhile.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <functional>

#include "fix_window.h"
#include "platform/ui/focus_keeper.h"

namespace vorlent::testing {
namespace {

using FocusKeeper = FixWindow;

TEST_F(FocusKeeper, ADisabledButtonHandsTheFocusOnAndGetsItBack) {
  auto* work = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("开始")));
  auto* next = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("下一步")));
  work->Bind(wxEVT_BUTTON, [work](wxCommandEvent&) { work->Disable(); });
  ASSERT_TRUE(show());
  work->SetFocus();
  ASSERT_TRUE(wait_focus_on(work));
  press(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return !work->IsEnabled(); }));
  EXPECT_TRUE(wait_focus_on(next)) << "focus on " << (gtk_focus() ? G_OBJECT_TYPE_NAME(gtk_focus()) : "nothing");
  work->Enable();
  EXPECT_TRUE(wait_focus_on(work));
}

TEST_F(FocusKeeper, AKeyPressedMeanwhileKeepsTheFocusWhereItIs) {
  wxButton* work = nullptr;
  wxTextCtrl* field = nullptr;
  ASSERT_TRUE(press_a_button_that_disables_itself(work, field));
  press(GDK_KEY_a);
  ASSERT_TRUE(pump_until([&] { return field->GetValue() == "a"; }));
  work->Enable();
  pump(200);
  EXPECT_TRUE(wait_focus_on(field));
}

TEST_F(FocusKeeper, TheFocusGoesWhereTheWindowSaid) {
  auto* field = add(new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8("你好")));
  auto* send = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("发送")));
  auto* more = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("加载更多")));
  platform::set_focus_while_disabled(send, field);
  send->Bind(wxEVT_BUTTON, [send](wxCommandEvent&) { send->Disable(); });
  ASSERT_TRUE(show());
  field->SetInsertionPoint(1);
  send->SetFocus();
  ASSERT_TRUE(wait_focus_on(send));
  press(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return !send->IsEnabled(); }));
  EXPECT_TRUE(wait_focus_on(field)) << "focus on " << (gtk_focus() == focus_widget(more) ? "the next button" : "another");
  // Its caret as it was, the text not selected: a key writes, replacing nothing.
  long from = 0, to = 0;
  field->GetSelection(&from, &to);
  EXPECT_EQ(from, to);
  EXPECT_EQ(field->GetInsertionPoint(), 1);
  // The window's stop is itself disabled: on as Tab goes.
  send->Enable();
  ASSERT_TRUE(wait_focus_on(send));
  field->Disable();
  press(GDK_KEY_space);
  EXPECT_TRUE(wait_focus_on(more));
}

// The next controls close or cancel the window: Tab's way goes past them,
// and with nothing else the window keeps no focus rather than give it one.
TEST_F(FocusKeeper, TheFocusNeverLandsOnAClosingButton) {
  const struct {
    const char* name;
    std::function<wxButton*(wxWindow*)> closer;
  } table[] = {
      {"关闭", [](wxWindow* p) { return new wxButton(p, wxID_ANY, wxString::FromUTF8("关闭")); }},
      {"取消(&C)", [](wxWindow* p) { return new wxButton(p, wxID_ANY, wxString::FromUTF8("取消(&C)")); }},
      {"wxID_CANCEL", [](wxWindow* p) { return new wxButton(p, wxID_CANCEL); }},
      {"wxID_CLOSE", [](wxWindow* p) { return new wxButton(p, wxID_CLOSE, wxString::FromUTF8("完成")); }},
  };
  ASSERT_TRUE(show());
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    for (bool with_other : {true, false}) {
      SCOPED_TRACE(with_other ? "another control after it" : "nothing else");
      sizer->Clear(true);
      auto* work = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("开始")));
      auto* closer = add(c.closer(panel));
      wxWindow* other = with_other ? add(new wxTextCtrl(panel, wxID_ANY)) : nullptr;
      panel->Layout();
      work->Bind(wxEVT_BUTTON, [work](wxCommandEvent&) { work->Disable(); });
      pump_until([&] { return gtk_widget_get_mapped(focus_widget(closer)); });
      work->SetFocus();
      ASSERT_TRUE(wait_focus_on(work));
      // Every focus the window was given, however briefly.
      struct Seen {
        GtkWidget* closer;
        int times = 0;
      } seen{focus_widget(closer)};
      gulong id = g_signal_connect(frame->GetHandle(), "set-focus",
                                   G_CALLBACK(+[](GtkWindow*, GtkWidget* w, gpointer data) {
                                     auto* s = static_cast<Seen*>(data);
                                     if (w == s->closer) ++s->times;
                                   }),
                                   &seen);
      press(GDK_KEY_space);
      ASSERT_TRUE(pump_until([&] { return !work->IsEnabled(); }));
      if (other) {
        EXPECT_TRUE(wait_focus_on(other));
      } else {
        // Queued after the keeper's own turn, which follows the disabling.
        bool turned = false;
        g_idle_add(+[](gpointer data) {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        }, &turned);
        ASSERT_TRUE(pump_until([&] { return turned; }));
        EXPECT_EQ(gtk_focus(), nullptr);
      }
      g_signal_handler_disconnect(frame->GetHandle(), id);
      EXPECT_EQ(seen.times, 0) << "the closing button had the focus";
    }
  }
}

}  // namespace
}  // namespace vorlent::testing
