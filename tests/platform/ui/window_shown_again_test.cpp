// A window hidden and shown again has the focus where the user left it, and
// its activation is told as its own focus too, before its control's: a
// reader that never saw the window go reads the window, then the control.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using WindowShownAgain = FixWindow;

// The window's activations and the focus told through ATK, in order.
struct WindowReports {
  AtkObject* window = nullptr;
  std::vector<std::string> said;
};
WindowReports* shown_again_reports = nullptr;

void told_focus(AtkObject* object) {
  if (shown_again_reports && object == shown_again_reports->window) shown_again_reports->said.push_back("focus");
}

void told_activation(AtkObject*, gpointer data) { static_cast<WindowReports*>(data)->said.push_back("activate"); }

// Listens to `told`'s window while it lives, and stops however the case ends.
class Listening {
 public:
  explicit Listening(WindowReports& told) : told_(told) {
    shown_again_reports = &told;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    tracker_ = atk_add_focus_tracker(told_focus);
    G_GNUC_END_IGNORE_DEPRECATIONS
    activated_ = g_signal_connect(told.window, "activate", G_CALLBACK(told_activation), &told);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening() {
    g_signal_handler_disconnect(told_.window, activated_);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_remove_focus_tracker(tracker_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    shown_again_reports = nullptr;
  }

 private:
  WindowReports& told_;
  guint tracker_ = 0;
  gulong activated_ = 0;
};

TEST_F(WindowShownAgain, TheFocusComesBackWhereItWasAndTheWindowIsToldFirst) {
  add(new wxTextCtrl(panel, wxID_ANY, wxString()));
  auto* last = add(new wxButton(panel, wxID_ANY, "last"));
  auto* top = static_cast<GtkWidget*>(frame->GetHandle());
  WindowReports told;
  told.window = gtk_widget_get_accessible(top);
  const Listening listening(told);

  ASSERT_TRUE(show());
  last->SetFocus();
  ASSERT_TRUE(wait_focus_on(last));
  // Activated again, never hidden: GTK's report alone.
  take_keyboard_focus(frame);
  give_keyboard_focus(frame);
  run_queued();
  EXPECT_EQ(told.said, (std::vector<std::string>{"activate", "activate"}));

  take_keyboard_focus(frame);
  ASSERT_TRUE(pump_until([] { return wxWindow::FindFocus() == nullptr; }));
  frame->Hide();
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(top); }));
  told.said.clear();
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  EXPECT_EQ(gtk_focus(), focus_widget(last)) << "the focus is where it was as the window is shown";
  give_keyboard_focus(frame);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == last; }));
  EXPECT_EQ(told.said, (std::vector<std::string>{"activate", "focus"}));
}

}  // namespace
}  // namespace vorlent::testing
