// What a user hears in the upload form, through the real Orca and
// speech-dispatcher: a field the program filled is read with its label when
// the focus comes to it.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <functional>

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
  // `last` is when the last Tab was pressed.
  bool tab_to(wxWindow* target, double* last = nullptr) {
    for (int i = 0; i < 8 && wxWindow::FindFocus() != target; ++i) {
      wxWindow* was = wxWindow::FindFocus();
      if (last) *last = orca.now();
      orca.type(GDK_KEY_Tab);
      if (!pump_until([&] { return wxWindow::FindFocus() != was; }, OrcaSession::kWaitMs)) return false;
    }
    return wxWindow::FindFocus() == target;
  }
  // The form, `fill`ed before it shows, with the focus on "添加视频" once
  // Orca has read it and gone quiet.
  void open_on_add_button(const std::function<void(VideoUploadDialog&)>& fill = nullptr) {
    dlg = new VideoUploadDialog(nullptr, context());
    if (fill) fill(*dlg);
    dlg->Show();
    const double shown = orca.now();
    ASSERT_TRUE(orca.focus(dlg));
    ASSERT_TRUE(orca.wait_begun(kOrca, "", shown));
    wxButton* add = button_labelled(dlg, u8("添加视频"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(tab_to(add));
    ASSERT_TRUE(orca.wait_heard(kOrca, "添加视频", shown));
    ASSERT_TRUE(orca.wait_quiet());
  }
  // Orca says, since `since` and to its end, a text that begins with
  // `start`. Waited for: behind on its events, Orca may be silent a while
  // after its key echo.
  bool heard_beginning(const std::string& start, double since) {
    return pump_until(
        [&] {
          for (const Utterance& u : orca.heard(since))
            if (u.speaker == kOrca && u.whole() && u.text.rfind(start, 0) == 0) return true;
          return false;
        },
        OrcaSession::kWaitMs);
  }
};

}  // namespace

// "添加视频" fills the title from the file's name, and a suggestion fills the
// tags; Tab into either field then reads it by its name first.
TEST_F(HeardForm, AFilledFieldIsReadWithItsLabel) {
  ASSERT_NO_FATAL_FAILURE(open_on_add_button());

  dialogs->files_answer = {u8(file("clip.mp4"))};
  orca.type(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return to_utf8(dlg->title_ctrl()->GetValue()) == "clip"; }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  double t = 0;
  ASSERT_TRUE(tab_to(dlg->title_ctrl(), &t));
  EXPECT_TRUE(heard_beginning("标题", t)) << orca.report(t);

  dlg->tag_ctrl()->SetValue(u8("学习,课程,学习心得"));
  ASSERT_TRUE(orca.wait_quiet());
  ASSERT_TRUE(tab_to(dlg->tag_ctrl(), &t));
  EXPECT_TRUE(heard_beginning("标签", t)) << orca.report(t);
}

// Tab from the files' buttons into the title is heard as the group entered
// and the field, not with the files' group title before them; the tags the
// form holds are read whole, all of them selected.
TEST_F(HeardForm, AFieldIsReadByItsOwnGroupAndItsWholeText) {
  ASSERT_NO_FATAL_FAILURE(open_on_add_button([](VideoUploadDialog& d) {
    d.title_ctrl()->ChangeValue(u8("演示视频"));
    d.tag_ctrl()->ChangeValue(u8("演示,测试"));
  }));

  double t = 0;
  ASSERT_TRUE(tab_to(dlg->title_ctrl(), &t));
  ASSERT_TRUE(orca.wait_heard(kOrca, "演示视频", t));
  EXPECT_TRUE(orca.heard_in_full_after(kOrca, "标题", "稿件信息", t));
  for (const Utterance& u : orca.heard(t))
    EXPECT_EQ(u.text.find("视频文件"), std::string::npos) << orca.report(t);

  ASSERT_TRUE(orca.wait_quiet());
  ASSERT_TRUE(tab_to(dlg->tag_ctrl(), &t));
  EXPECT_TRUE(orca.wait_heard(kOrca, "演示,测试", t)) << "the tags, whole";
}

// A choice opened by Space holds the value it had: Down from there reads
// the entry after it, never the first entries of the list.
TEST_F(HeardForm, AChoiceOpensOnItsCurrentValue) {
  ASSERT_NO_FATAL_FAILURE(open_on_add_button([](VideoUploadDialog& d) { d.category_choice()->SetSelection(5); }));
  wxChoice* choice = dlg->category_choice();
  ASSERT_GT(choice->GetCount(), 6u);
  const std::string current = to_utf8(choice->GetString(5)), after = to_utf8(choice->GetString(6));
  double t = orca.now();
  choice->SetFocus();
  ASSERT_TRUE(orca.wait_heard(kOrca, current, t)) << orca.report(t);
  ASSERT_TRUE(orca.wait_quiet());

  t = orca.now();
  orca.type(GDK_KEY_space);
  auto* popup = gtk_accessible_get_widget(
      GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(choice->GetHandle()))));
  ASSERT_TRUE(pump_until([&] { return popup && gtk_widget_get_mapped(popup); }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  orca.type(GDK_KEY_Down);
  EXPECT_TRUE(orca.wait_heard(kOrca, after, t)) << orca.report(t);
  ASSERT_TRUE(orca.wait_quiet());
  for (unsigned i = 0; i < 5; ++i)
    for (const Utterance& u : orca.heard(t))
      EXPECT_EQ(u.text.find(to_utf8(choice->GetString(i))), std::string::npos)
          << "opened on an entry before the value\n" << orca.report(t);
  orca.type(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popup); }, OrcaSession::kWaitMs));
  EXPECT_EQ(choice->GetSelection(), 5);
}
