// What a user hears of the download windows, through the real Orca and
// speech-dispatcher: the progress, the result shown in a box, the options.
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <algorithm>
#include <functional>

#include "download/ui/audio_download_progress_dialog.h"
#include "download/ui/batch_download_dialog.h"
#include "download/ui/download_config_dialog.h"
#include "download/ui/download_progress_dialog.h"
#include "support/heard_window.h"
#include "support/orca_answered_boxes.h"
#include "platform/ui/message_box.h"
#include "settings/player_config_manager.h"

namespace vorlent::testing {
namespace {

struct HeardDownloads : HeardWindow {
  std::shared_ptr<OrcaAnsweredBoxes> boxes = std::make_shared<OrcaAnsweredBoxes>(orca);

  // Once what Orca says of `w` on its focus has been said.
  void focus_and_wait(wxTopLevelWindow* w) {
    const double shown = orca.now();
    ASSERT_TRUE(orca.focus(w));
    ASSERT_TRUE(orca.wait_begun(kOrca, "", shown));
    ASSERT_TRUE(orca.wait_quiet());
  }
};

// A download's progress is heard from its gauges, which Orca reads, and is
// not spoken by the program on top.
TEST_F(HeardDownloads, DownloadProgressIsHeardFromTheGaugesAlone) {
  ASSERT_TRUE(open(false));
  auto* w = new download::DownloadProgressDialog(frame, "甲", dialogs);
  const double shown = orca.now();
  ASSERT_TRUE(orca.focus(w));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", shown));
  ASSERT_TRUE(orca.wait_quiet());
  const double t = orca.now();
  for (int p = 0; p <= 100; p += 5) {
    w->update_video_progress(p);
    w->update_audio_progress(p);
    pump(50);
  }
  EXPECT_TRUE(orca.wait_heard(kOrca, "100", t));
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = orca.heard(t);
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const Utterance& u) { return u.speaker == kProgram; }), 0)
      << orca.report(t);
  w->Destroy();
}

// A download's success is shown in the status line and said by the box that
// follows, which Orca reads; the program does not say it as well.
TEST_F(HeardDownloads, ABoxedResultIsHeardOnce) {
  ASSERT_TRUE(open(false));
  struct Case {
    const char* name;
    std::function<download::ProgressFrame*()> make;
    std::function<void(download::ProgressFrame*)> complete;
    std::string status, box;
  } cases[] = {
      {"video",
       [&] { return new download::DownloadProgressDialog(frame, "甲", boxes); },
       [](download::ProgressFrame* w) { static_cast<download::DownloadProgressDialog*>(w)->set_complete(true); },
       "下载完成!", "视频下载已完成"},
      {"audio",
       [&] { return new download::AudioDownloadProgressDialog(frame, "乙", boxes); },
       [](download::ProgressFrame* w) { static_cast<download::AudioDownloadProgressDialog*>(w)->set_complete(true); },
       "音频下载完成!", "音频下载已完成"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxWeakRef<download::ProgressFrame> w(c.make());
    focus_and_wait(w.get());
    const double t = orca.now();
    const int before = boxes->answered;
    c.complete(w.get());
    ASSERT_TRUE(pump_until([&] { return boxes->answered == before + 1; }, 2 * OrcaSession::kWaitMs));
    if (w) {
      EXPECT_EQ(w->status_text(), c.status) << "the status line still shows it";
    }
    EXPECT_TRUE(orca.wait_heard(kOrca, c.box, t));
    EXPECT_TRUE(orca.heard_times(kProgram, c.status, 0, t));
    EXPECT_TRUE(orca.heard_once(kOrca, c.box, t));
    if (w) w->Destroy();
    pump(50);
  }
}

// Shows `dialog` modally, as the program does, and runs `body` inside its
// loop; the dialog is cancelled after it.
int run_modal(wxDialog& dialog, std::function<void()> body) {
  wxTheApp->CallAfter([&dialog, body] {
    body();
    if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
  });
  return dialog.ShowModal();
}

// The download options open with their window's title and the list that has
// the focus, by name, before its selected row: from the main window, and
// after another window of the program closed under the user (a box, the
// part list), where the reader's last object is gone and only the window's
// own activation can tell where the user is.
TEST_F(HeardDownloads, TheDownloadOptionWindowIsReadByItsTitle) {
  orca.speak_at_real_pace();
  for (const bool after_a_closed_window : {false, true}) {
    SCOPED_TRACE(after_a_closed_window ? "after a closed window" : "from the main window");
    if (!frame) {
      ASSERT_TRUE(open(false));
    }
    focus_and_wait(frame);
    if (after_a_closed_window) {
      auto* before = new wxDialog(frame, wxID_ANY, u8("提示"));
      auto* ok = new wxButton(before, wxID_OK, u8("确定"));
      before->Show();
      ok->SetFocus();
      focus_and_wait(before);
      before->Destroy();
      ASSERT_TRUE(pump_until([&] { return !wxTopLevelWindows.Find(before); }));
    }
    settings::PlayerConfigManager config;
    const Json quality = {{"quality_list", {{80, "高清 1080P"}, {64, "高清 720P"}}},
                          {"current_quality", 64},
                          {"audio_list", {{{"id", 30280}}}}};
    download::DownloadConfigDialog d(frame, "视频甲", &config, quality, boxes);
    run_modal(d, [&] {
      const double t = orca.now();
      ASSERT_TRUE(orca.focus(&d));
      ASSERT_TRUE(orca.wait_heard(kOrca, "高清 720P", t));
      ASSERT_TRUE(orca.wait_quiet());
      // The title heard to its end, not cut by the row, and before it.
      EXPECT_TRUE(orca.wait_heard(kOrca, "下载设置", t, 0));
      EXPECT_TRUE(orca.heard_in_full_after(kOrca, "高清 720P", "下载设置", t));
      EXPECT_TRUE(orca.wait_heard(kOrca, "视频质量", t, 0));
    });
    ASSERT_TRUE(orca.wait_quiet());
  }
}

// A row of the batch's list is read once as the focus comes to it, with its
// check, not once a cell and again by its check's name.
TEST_F(HeardDownloads, ABatchRowIsHeardOnceWithItsState) {
  ASSERT_TRUE(open(false));
  focus_and_wait(frame);
  settings::PlayerConfigManager config;
  const std::vector<Json> rows = {{{"title", "P1 开场"}}, {{"title", "P2 火柴人与动画师"}}, {{"title", "P3 收尾"}}};
  download::BatchDownloadDialog d(frame, rows, &config, boxes);
  d.list()->Check(1, false);
  run_modal(d, [&] {
    double t = orca.now();
    ASSERT_TRUE(orca.focus(&d));
    ASSERT_TRUE(orca.wait_heard(kOrca, "P1 开场", t));
    ASSERT_TRUE(orca.wait_quiet());
    t = orca.now();
    orca.type(GDK_KEY_Down);
    ASSERT_TRUE(orca.wait_heard(kOrca, "P2 火柴人与动画师", t));
    ASSERT_TRUE(orca.wait_quiet());
    const std::string row = "P2 火柴人与动画师";
    int said = 0;
    bool with_state = false;
    for (const Utterance& u : orca.heard(t))
      for (auto at = u.text.find(row); at != std::string::npos; at = u.text.find(row, at + 1)) {
        ++said;
        with_state = u.text.find("not checked", at) != std::string::npos;
      }
    EXPECT_EQ(said, 1) << orca.report(t);
    EXPECT_TRUE(with_state) << orca.report(t);
    // Space ticks it, and the new state is what is heard.
    t = orca.now();
    orca.type(GDK_KEY_space);
    ASSERT_TRUE(pump_until([&] { return d.list()->IsChecked(1); }, OrcaSession::kWaitMs));
    ASSERT_TRUE(orca.wait_heard(kOrca, "checked", t));
    ASSERT_TRUE(orca.wait_quiet());
    for (const Utterance& u : orca.heard(t)) EXPECT_EQ(u.text.find("not checked"), std::string::npos) << orca.report(t);
  });
}

}  // namespace
}  // namespace vorlent::testing
