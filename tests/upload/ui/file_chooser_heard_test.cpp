// What a user hears when the upload's file chooser opens, through the real
// Orca and speech-dispatcher.
#include <wx/filedlg.h>
#include <wx/modalhook.h>

#include <functional>

#include "support/heard_window.h"
#include "ui/dialogs.h"

namespace vorlent::testing {
namespace {

// Runs `body` inside the loop of the next modal dialog of type T that
// opens; the dialog is cancelled after it.
template <class T>
struct InsideNextModal : wxModalDialogHook {
  std::function<void(wxDialog*)> body;
  bool ran = false;
  explicit InsideNextModal(std::function<void(wxDialog*)> b) : body(std::move(b)) { Register(); }
  ~InsideNextModal() override { Unregister(); }
  int Enter(wxDialog* d) override {
    if (ran || !dynamic_cast<T*>(d)) return wxID_NONE;
    ran = true;
    wxTheApp->CallAfter([this, d] {
      body(d);
      if (auto* w = static_cast<GtkWidget*>(d->GetHandle()); w && GTK_IS_DIALOG(w))
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

using HeardFileChooser = HeardWindow;

// The upload's file chooser opens read by its title, then the file list.
TEST_F(HeardFileChooser, TheFileChooserIsReadByItsTitle) {
  ASSERT_TRUE(open(false));
  const double shown = orca.now();
  ASSERT_TRUE(orca.focus(frame));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", shown));
  ASSERT_TRUE(orca.wait_quiet());
  InsideNextModal<wxFileDialog> inside([&](wxDialog* d) {
    auto widget = [d] { return static_cast<GtkWidget*>(d->GetHandle()); };
    ASSERT_TRUE(pump_until([&] { return widget() && gtk_widget_get_mapped(widget()); }, OrcaSession::kWaitMs));
    const double t = orca.now();
    ASSERT_TRUE(orca.focus(d));
    ASSERT_TRUE(orca.wait_begun(kOrca, "", t));
    ASSERT_TRUE(orca.wait_quiet(1500));
    EXPECT_TRUE(orca.wait_heard(kOrca, "选择视频文件", t, 0));
  });
  auto system = ui::make_system_dialogs();
  EXPECT_FALSE(system->pick_existing_file(frame, u8("选择视频文件"), "*.mp4").has_value());
  EXPECT_TRUE(inside.ran);
}

}  // namespace
}  // namespace vorlent::testing
