// A control disabled while it has the focus hands the focus on, and gets it
// back when it is enabled again unless a key was pressed meanwhile.
#include <wx/button.h>
#include <wx/textctrl.h>

#include "fix_window.h"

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
  auto* work = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("开始")));
  auto* field = add(new wxTextCtrl(panel, wxID_ANY));
  work->Bind(wxEVT_BUTTON, [work](wxCommandEvent&) { work->Disable(); });
  ASSERT_TRUE(show());
  work->SetFocus();
  ASSERT_TRUE(wait_focus_on(work));
  press(GDK_KEY_space);
  ASSERT_TRUE(wait_focus_on(field));
  press(GDK_KEY_a);
  ASSERT_TRUE(pump_until([&] { return field->GetValue() == "a"; }));
  work->Enable();
  pump(200);
  EXPECT_TRUE(wait_focus_on(field));
}

}  // namespace
}  // namespace vorlent::testing
