// What a user hears in the upload form, through the real Orca and
// speech-dispatcher: a field the program filled is read with its label when
// the focus comes to it.
#include <wx/button.h>
#include <wx/textctrl.h>

#include "support/orca_session.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload_window.h"

using namespace vorlent;
using namespace vorlent::testing;
using ui::to_utf8;
using ui::u8;
using upload::VideoUploadDialog;

namespace {

wxButton* button_labelled(wxWindow* w, const wxString& label) {
  if (auto* b = dynamic_cast<wxButton*>(w); b && b->GetLabel() == label) return b;
  for (wxWindow* child : w->GetChildren())
    if (wxButton* b = button_labelled(child, label)) return b;
  return nullptr;
}

struct HeardForm : UploadWindow {
  OrcaSession orca;
  VideoUploadDialog* dlg = nullptr;

  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
    UploadWindow::TearDown();
  }
  // Tab until `target` has the focus; false after a few presses without it.
  bool tab_to(wxWindow* target) {
    for (int i = 0; i < 8 && wxWindow::FindFocus() != target; ++i) {
      wxWindow* was = wxWindow::FindFocus();
      orca.type(GDK_KEY_Tab);
      if (!pump_until([&] { return wxWindow::FindFocus() != was; }, OrcaSession::kWaitMs)) return false;
    }
    return wxWindow::FindFocus() == target;
  }
};

}  // namespace

// "添加视频" fills the title from the file's name; Tab into the title
// then reads the field by its label.
TEST_F(HeardForm, TheFilledTitleIsReadWithItsLabel) {
  dlg = new VideoUploadDialog(nullptr, context());
  dlg->Show();
  const double shown = orca.now();
  ASSERT_TRUE(orca.focus(dlg));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", shown));
  wxButton* add = button_labelled(dlg, u8("添加视频"));
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(tab_to(add));
  ASSERT_TRUE(orca.wait_heard(kOrca, "添加视频", shown));
  ASSERT_TRUE(orca.wait_quiet());

  dialogs->files_answer = {u8(file("clip.mp4"))};
  orca.type(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return to_utf8(dlg->title_ctrl()->GetValue()) == "clip"; }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  const double t = orca.now();
  ASSERT_TRUE(tab_to(dlg->title_ctrl()));
  EXPECT_TRUE(orca.wait_heard(kOrca, "标题", t));
  EXPECT_TRUE(orca.wait_quiet());
}
