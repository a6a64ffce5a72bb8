// The file and folder choosers are dialogs to a screen reader, which then
// says their title as they open.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using FileChooser = FixWindow;

TEST_F(FileChooser, AChooserIsADialog) {
  ASSERT_TRUE(show());
  const struct {
    const char* name;
    std::function<wxDialog*()> make;
  } table[] = {
      {"file", [&]() -> wxDialog* { return new wxFileDialog(frame, wxString::FromUTF8("选择视频")); }},
      {"folder", [&]() -> wxDialog* { return new wxDirDialog(frame, wxString::FromUTF8("选择文件夹")); }},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<wxDialog> dialog(c.make());
    // If the dialog closes before a tick has read its role, this stays invalid and the check after
    // the loop fails.
    AtkRole role = ATK_ROLE_INVALID;
    // ShowModal returns only when the dialog ends, so the role is read by a timer firing inside
    // its event loop.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
      // Not on screen yet: the timer is left running and the next tick, 20 ms on, looks again.
      if (!widget || !gtk_widget_get_mapped(widget)) return;
      timer.Stop();
      role = atk_object_get_role(gtk_widget_get_accessible(widget));
      // This lets ShowModal return, and the table go on to its next chooser.
      dialog->EndModal(wxID_CANCEL);
    });
    timer.Start(20);
    dialog->ShowModal();
    EXPECT_EQ(role, ATK_ROLE_DIALOG) << atk_role_get_name(role);
  }
}

}  // namespace
}  // namespace vorlent::testing
