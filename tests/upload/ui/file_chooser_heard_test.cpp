// What a user hears when the upload's file chooser opens and closes,
// through the real Orca and speech-dispatcher.
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/heard_window.h"
#include "ui/dialogs.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload_window.h"

namespace vorlent::testing {
namespace {

// Runs `body` inside the loop of the next modal dialog of type T that
// opens; the dialog is cancelled after it unless `body` closed it.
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
      if (auto* w = static_cast<GtkWidget*>(d->GetHandle()); w && GTK_IS_DIALOG(w) && d->IsModal())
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

// The upload form with the system's own choosers.
struct ChoosersUnderOrca : UploadWindow {
  OrcaSession orca;
  upload::VideoUploadDialog* form = nullptr;

  void TearDown() override {
    if (form) form->Destroy();
    pump(50);
    UploadWindow::TearDown();
  }
};

struct SystemChoosers : UploadDialogs {
  std::optional<wxString> pick_existing_file(wxWindow* parent, const wxString& title, const wxString& wildcard) override {
    return ui::Dialogs::pick_existing_file(parent, title, wildcard);
  }
};

// Orca said `part`, since `since`, in a text that is not the chooser's title.
bool heard_outside_chooser(const OrcaSession& orca, const std::string& part, double since) {
  for (const Utterance& u : orca.heard(since))
    if (u.speaker == kOrca && u.text.find(part) != std::string::npos && u.text.find("选择封面图片") == std::string::npos)
      return true;
  return false;
}

// Orca works through a chooser's many events seconds behind them on a busy
// machine.
constexpr int kOrcaBehindMs = 3 * OrcaSession::kWaitMs;

// The cover chooser opened and closed again and again, by Enter after a
// path typed behind Ctrl+L and by Esc as it opens: Orca goes on speaking,
// stays within bounds, and reads the form's fields afterwards.
TEST_F(ChoosersUnderOrca, OrcaKeepsSpeakingThroughManyChooserCloses) {
  const std::filesystem::path cover = file("c.jpg");
  auto ctx = context();
  ctx.dialogs = std::make_shared<SystemChoosers>();
  form = new upload::VideoUploadDialog(nullptr, ctx);
  form->Show();
  double t = orca.now();
  ASSERT_TRUE(orca.focus(form));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", t));
  form->cover_button()->SetFocus();
  ASSERT_TRUE(orca.wait_heard(kOrca, "选择封面", t));
  ASSERT_TRUE(orca.wait_quiet());

  constexpr int kCloses = 20;
  long first_kib = -1, most_kib = 0;
  for (int i = 0; i < kCloses; ++i) {
    const bool by_enter = i % 2 == 0;
    SCOPED_TRACE(std::string(by_enter ? "Enter" : "Esc") + " close " + std::to_string(i + 1));
    const std::string before = ui::to_utf8(form->cover_ctrl()->GetValue());
    const double opened = orca.now();
    double closed = opened;
    bool answered = false;
    InsideNextModal<wxFileDialog> inside([&](wxDialog* d) {
      auto* widget = static_cast<GtkWidget*>(d->GetHandle());
      ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(widget); }, OrcaSession::kWaitMs));
      ASSERT_TRUE(orca.focus(d));
      if (by_enter) {
        // A walk: the chooser read, then a path typed.
        ASSERT_TRUE(orca.wait_begun(kOrca, "选择封面图片", opened, kOrcaBehindMs));
        orca.type(GDK_KEY_l, kCtrl);
        GtkWidget* entry = nullptr;
        ASSERT_TRUE(pump_until(
            [&] {
              entry = gtk_window_get_focus(GTK_WINDOW(widget));
              return entry && GTK_IS_ENTRY(entry);
            },
            OrcaSession::kWaitMs));
        // The folder as pasted, the name by keys.
        gtk_entry_set_text(GTK_ENTRY(entry), (cover.parent_path().string() + "/").c_str());
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        for (unsigned key : {GDK_KEY_c, GDK_KEY_period, GDK_KEY_j, GDK_KEY_p, GDK_KEY_g}) orca.type(key);
        closed = orca.now();
        orca.type(GDK_KEY_Return);
      } else {
        // A short try: closed as it opens.
        closed = orca.now();
        orca.type(GDK_KEY_Escape);
      }
      answered = pump_until([&] { return !d->IsModal(); }, OrcaSession::kWaitMs);
    });
    orca.type(GDK_KEY_space);
    ASSERT_TRUE(inside.ran);
    ASSERT_TRUE(answered) << "the chooser did not close\n" << orca.report(opened);
    EXPECT_EQ(ui::to_utf8(form->cover_ctrl()->GetValue()), by_enter ? "c.jpg" : before);
    // Back on the form, as a window manager gives it. After a walk the
    // form is heard again; a chooser closed as it opened may never have
    // taken Orca's focus from the button, and Orca answers its key or reads
    // the form again, whichever it gets to.
    ASSERT_TRUE(orca.focus(form));
    if (by_enter)
      ASSERT_TRUE(pump_until([&] { return heard_outside_chooser(orca, "选择封面", closed); }, kOrcaBehindMs))
          << "Orca said nothing of the form after the close\n"
          << orca.report(closed);
    else
      ASSERT_TRUE(pump_until([&] { return heard_outside_chooser(orca, "", closed); }, kOrcaBehindMs))
          << "Orca said nothing but the chooser after the close\n"
          << orca.report(closed);
    const long kib = orca.orca_resident_kib();
    ASSERT_GT(kib, 0) << "Orca is gone\n" << orca.report(opened);
    if (first_kib < 0) first_kib = kib;
    most_kib = std::max(most_kib, kib);
  }
  EXPECT_LT(most_kib - first_kib, 400L * 1024) << "Orca grew from " << first_kib << " KiB to " << most_kib << " KiB";

  // The form is read as before.
  ASSERT_TRUE(orca.wait_quiet(1000, kOrcaBehindMs));
  t = orca.now();
  orca.type(GDK_KEY_Tab, kShift);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == form->cover_ctrl(); }, OrcaSession::kWaitMs));
  EXPECT_TRUE(orca.wait_heard(kOrca, "c.jpg", t, kOrcaBehindMs));
}

}  // namespace
}  // namespace vorlent::testing
