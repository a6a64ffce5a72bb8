// What a user hears from the main window, through the real Orca and
// speech-dispatcher.
#include "platform/tolk_reader.h"
#include "heard.h"

namespace vorlent::testing {
namespace {

using Heard = HeardWindow;

TEST_F(Heard, TheNextRowIsReadWhole) {
  open_home();
  double t = orca.now();
  orca.type(GDK_KEY_Down);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));
  EXPECT_TRUE(orca.never_cut(t));
}

// While Orca reads a row (one message a cell, sent as they are made): the
// program's text that does not interrupt waits for what Orca is saying and is
// heard whole, and Orca's reading is not cut; one that interrupts silences
// Orca at once, the cells it had queued too, and is heard.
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
      EXPECT_TRUE(orca.never_cut(t));
      EXPECT_TRUE(orca.heard_in_full_after(kProgram, said, row, t));
      EXPECT_TRUE(orca.wait_heard(kOrca, "3:05", t));
    } else {
      const auto cut = std::find_if(heard.begin(), heard.end(), [](const Utterance& u) { return u.cut; });
      ASSERT_NE(cut, heard.end()) << orca.report(t);
      EXPECT_EQ(cut->speaker, kOrca) << orca.report(t);
      EXPECT_LE(cut->end, ours->begin + 0.05) << orca.report(t);
      EXPECT_EQ(std::count_if(ours, heard.end(), [](const Utterance& u) { return u.speaker == kOrca; }), 0)
          << "Orca's rest of the row was still read:\n" << orca.report(t);
    }
  }
}

}  // namespace
}  // namespace vorlent::testing
