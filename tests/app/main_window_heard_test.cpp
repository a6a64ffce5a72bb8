// What a user hears from the main window, through the real Orca and
// speech-dispatcher.
#include "download/ui/download_progress_dialog.h"
#include "platform/tolk_reader.h"
#include "support/heard_window.h"
#include "support/notice_daemon.h"

namespace vorlent::testing {
namespace {

using Heard = HeardWindow;

TEST_F(Heard, TheNextRowIsReadWhole) {
  open_home();
  double t = orca.now();
  orca.type(GDK_KEY_Down);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));
}

// While Orca reads a row (one message a cell, sent as they are made): the
// program's text that does not interrupt waits for what Orca is saying and is
// heard whole, and Orca's reading is not cut; one that interrupts silences
// Orca at once (and what it had queued) and is heard.
TEST_F(Heard, ProgramSpeechQueuesBehindOrcaOrInterruptsIt) {
  open_home();
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupting" : "queued");
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    const std::string said = interrupt ? "已复制视频地址" : "共 3 条结果";
    orca.type(GDK_KEY_Down);
    const std::string row = interrupt ? "第1批3" : "第1批2";
    ASSERT_TRUE(orca.wait_begun(kOrca, row, t));
    platform::speak_text(said, interrupt);
    ASSERT_TRUE(orca.wait_heard(kProgram, said, t));
    ASSERT_TRUE(orca.wait_quiet());
    const auto heard = orca.heard(t);
    const auto ours = std::find_if(heard.begin(), heard.end(), [&](const Utterance& u) { return u.text == said; });
    if (!interrupt) {
      EXPECT_TRUE(orca.never_cut(t, kProgram));
      EXPECT_TRUE(orca.heard_in_full_after(kProgram, said, row, t));
      EXPECT_TRUE(orca.wait_heard(kOrca, row, t));
      EXPECT_TRUE(orca.wait_heard(kOrca, "3:05", t));
    } else {
      // What Orca was saying when ours began ended there, cut.
      const auto then = std::find_if(heard.begin(), ours, [&](const Utterance& u) {
        return u.speaker == kOrca && u.end >= ours->begin - 0.05;
      });
      ASSERT_NE(then, ours) << "Orca said nothing then:\n" << orca.report(t);
      EXPECT_TRUE(then->cut) << orca.report(t);
      EXPECT_LE(then->end, ours->begin + 0.05) << orca.report(t);
    }
  }
}

// A download's progress is heard from its gauges, which Orca reads, and is
// not spoken by the program on top.
TEST_F(Heard, DownloadProgressIsHeardFromTheGaugesAlone) {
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

// Esc hides the window (minimises it, where no tray host runs). Without a
// notification service its notice is spoken instead, once; with one it is
// shown there and not spoken as well.
TEST_F(Heard, EscWithoutANotificationServiceIsSpoken) {
  open_home();
  const double t = orca.now();
  orca.type(GDK_KEY_Escape);
  EXPECT_TRUE(orca.heard_once(kProgram, "窗口已最小化", t));
}

TEST_F(Heard, EscWithANotificationServiceIsShownAndNotSpoken) {
  NoticeDaemon daemon;
  daemon.start();
  ASSERT_TRUE(daemon.ready());
  open_home();
  const double t = orca.now();
  orca.type(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !daemon.seen().empty(); }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_EQ(daemon.take(), (std::vector<Notice>{{"Vorlent", "Vorlent", "窗口已最小化"}}));
  EXPECT_TRUE(orca.heard_times(kProgram, "窗口已最小化", 0, t));
  daemon.stop();
}

}  // namespace
}  // namespace vorlent::testing
