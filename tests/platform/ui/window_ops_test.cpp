// A window brought back to the front has the focus where the user left it,
// not on its first control nor on the one after, however soon after it is
// shown it is activated.
#include <wx/button.h>
#include <wx/textctrl.h>

#include "fix_window.h"
#include "platform/ui/window_ops.h"

namespace vorlent::testing {
namespace {

using BroughtToFront = FixWindow;

TEST_F(BroughtToFront, TheFocusComesBackWhereItWas) {
  add(new wxTextCtrl(panel, wxID_ANY, wxString()));
  auto* middle = add(new wxButton(panel, wxID_ANY, "middle"));
  add(new wxButton(panel, wxID_ANY, "last"));
  ASSERT_TRUE(show());
  middle->SetFocus();
  ASSERT_TRUE(wait_focus_on(middle));

  // Gone to the task bar or the tray: the window's focus goes with it.
  take_keyboard_focus(frame);
  ASSERT_TRUE(pump_until([] { return wxWindow::FindFocus() == nullptr; }));
  frame->Hide();
  auto* top = static_cast<GtkWidget*>(frame->GetHandle());
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(top); }));

  // Brought back before the window system has told it of its activation.
  platform::WindowOps::bring_to_front(*frame);
  give_keyboard_focus(frame);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == middle; }));
  EXPECT_EQ(gtk_focus(), focus_widget(middle));
}

// A window that never had a control focused gives the focus to its first,
// not to the next one after it.
TEST_F(BroughtToFront, AWindowWithNoFocusYetFocusesItsFirstControl) {
  auto* first = add(new wxTextCtrl(panel, wxID_ANY, wxString()));
  add(new wxButton(panel, wxID_ANY, "last"));
  panel->Layout();
  platform::WindowOps::bring_to_front(*frame);
  give_keyboard_focus(frame);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == first; }));
}

}  // namespace
}  // namespace vorlent::testing
