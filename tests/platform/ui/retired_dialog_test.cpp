// A chooser that has answered is hidden at once and destroyed a little
// later, whatever becomes of its parent meanwhile, and none is left behind.
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <chrono>

#include "fix_window.h"
#include "platform/ui/retired_dialog.h"

namespace vorlent::testing {
namespace {

using std::chrono::milliseconds;

using RetiredDialog = FixWindow;

// Answers the chooser by Esc's response once it is mapped.
int show_and_cancel(wxFileDialog* chooser) {
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* widget = static_cast<GtkWidget*>(chooser->GetHandle());
    if (!widget || !gtk_widget_get_mapped(widget)) return;
    timer.Stop();
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
  });
  timer.Start(20);
  return chooser->ShowModal();
}

TEST_F(RetiredDialog, AnAnsweredChooserStaysHiddenForAWhileThenGoes) {
  ASSERT_TRUE(show());
  const size_t windows = wxTopLevelWindows.size();
  auto* chooser = new wxFileDialog(frame, wxString::FromUTF8("选择封面图片"));
  ASSERT_EQ(show_and_cancel(chooser), wxID_CANCEL);
  wxWeakRef<wxFileDialog> alive(chooser);
  auto* widget = static_cast<GtkWidget*>(chooser->GetHandle());
  bool torn_down = false;
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &torn_down);
  const auto retired = std::chrono::steady_clock::now();
  platform::retire_dialog(chooser, milliseconds(800));
  EXPECT_FALSE(gtk_widget_get_visible(widget));
  widget = nullptr;  // the dialog's own from here
  // Still there, GTK's objects and all, for the screen reader's questions.
  pump(400);
  if (std::chrono::steady_clock::now() - retired < milliseconds(700)) {
    EXPECT_TRUE(alive);
    EXPECT_FALSE(torn_down);
  }
  EXPECT_TRUE(pump_until([&] { return !alive; }, 10000)) << "the chooser was never destroyed";
  EXPECT_GE(std::chrono::steady_clock::now() - retired, milliseconds(800));
  EXPECT_TRUE(torn_down);
  EXPECT_EQ(wxTopLevelWindows.size(), windows);
}

// An option window closed right after its chooser answered does not take
// the chooser along; many choosers in a row leave nothing behind.
TEST_F(RetiredDialog, AChooserOutlivesItsParentAndNoneIsLeft) {
  ASSERT_TRUE(show());
  const size_t windows = wxTopLevelWindows.size();
  auto* options = new wxDialog(frame, wxID_ANY, "options");
  auto* first = new wxFileDialog(options, "a");
  ASSERT_EQ(show_and_cancel(first), wxID_CANCEL);
  wxWeakRef<wxFileDialog> first_alive(first);
  platform::retire_dialog(first, milliseconds(1500));
  options->Destroy();
  pump(300);
  EXPECT_TRUE(first_alive) << "gone with its parent";

  std::vector<wxWeakRef<wxDialog>> retired;
  for (int i = 0; i < 20; ++i) {
    auto* d = new wxDialog(frame, wxID_ANY, "chooser");
    retired.emplace_back(d);
    platform::retire_dialog(d, milliseconds(100 + 10 * i));
  }
  EXPECT_TRUE(pump_until(
      [&] {
        for (auto& r : retired)
          if (r) return false;
        return !first_alive;
      },
      10000));
  EXPECT_EQ(wxTopLevelWindows.size(), windows);
}

}  // namespace
}  // namespace vorlent::testing
