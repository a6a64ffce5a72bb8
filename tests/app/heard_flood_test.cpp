// Danmaku read aloud as a busy room sends them, against the real
// speech-dispatcher and Orca: only the newest few wait, a result is never
// pushed out for them, and Orca answers a key at once.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "heard.h"
#include "platform/speech.h"
#include "platform/tolk_reader.h"

namespace vorlent::testing {
namespace {

std::string danmaku(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "弹幕 %03d", i);
  return text;
}

std::vector<Utterance> program_texts(const OrcaSession& orca, double since) {
  std::vector<Utterance> out;
  for (const auto& u : orca.heard(since))
    if (u.speaker == kProgram) out.push_back(u);
  return out;
}

// Sends danmaku as chatter, one every `gap_ms`, beside the test; joined
// however the case ends.
class Flood {
 public:
  Flood(int count, int gap_ms)
      : thread_([this, count, gap_ms] {
          for (int i = 0; i < count && !stop_; ++i) {
            platform::say(danmaku(i) + " 主播好厉害", platform::SpeechKind::chatter);
            sent_ = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
          }
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  int sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

struct SpeechFlood : ::testing::Test {
  OrcaSession orca;
  std::unique_ptr<platform::ScreenReaderBackend> reader = platform::make_system_screen_reader();
  void SetUp() override {
    ASSERT_TRUE(orca.in_session());
    orca.speak_at_real_pace();
    ASSERT_TRUE(reader->load());
    // Orca's greeting out of the way: the record is then ours.
    ASSERT_TRUE(orca.wait_quiet());
  }
  void TearDown() override { reader->unload(); }
};

// 200 danmaku at once with a result among them: the result is heard whole,
// of the danmaku only the one in the service when it came and the newest
// few after it, in order, the newest last.
TEST_F(SpeechFlood, ChatterKeepsItsNewestFewAndNeverPushesOutAResult) {
  const double t = orca.now();
  for (int i = 0; i < 100; ++i) reader->say(danmaku(i), platform::SpeechKind::chatter, 0);
  reader->say("共 5 条评论", platform::SpeechKind::result, 0);
  for (int i = 100; i < 200; ++i) reader->say(danmaku(i), platform::SpeechKind::chatter, 0);
  ASSERT_TRUE(orca.wait_heard(kProgram, "共 5 条评论", t, 30000));
  ASSERT_TRUE(orca.wait_heard(kProgram, danmaku(199), t, 30000));
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = program_texts(orca, t);
  ASSERT_LE(heard.size(), platform::SpeechSchedule::kChatterLimit + 2) << orca.report(t);
  const std::size_t limit = platform::SpeechSchedule::kChatterLimit;
  ASSERT_GE(heard.size(), limit + 1) << orca.report(t);
  for (std::size_t i = 0; i < limit; ++i) {
    const auto& u = heard[heard.size() - 1 - i];
    EXPECT_EQ(u.text, danmaku(199 - static_cast<int>(i))) << orca.report(t);
    EXPECT_TRUE(u.whole()) << orca.report(t);
  }
}

// An interrupting text cuts what is spoken and takes the place of what
// waits: nothing of the flood follows it.
TEST_F(SpeechFlood, AnInterruptClearsWhatWaits) {
  const double t = orca.now();
  for (int i = 0; i < 20; ++i) reader->say(danmaku(i), platform::SpeechKind::chatter, 0);
  ASSERT_TRUE(orca.wait_begun(kProgram, "弹幕", t));
  reader->speak("已复制视频地址", true);
  ASSERT_TRUE(orca.wait_heard(kProgram, "已复制视频地址", t));
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = program_texts(orca, t);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().text, "已复制视频地址") << orca.report(t);
  EXPECT_LE(heard.size(), 3u) << orca.report(t);
}

using HeardFlood = HeardWindow;

// Danmaku read aloud as fast as a busy room sends them, at a real voice's
// pace, while the user moves down the list and a result comes: Orca begins
// the row within half a second of the key, the result is heard whole, and
// the room's speech ends with its newest danmaku soon after the flood does.
TEST_F(HeardFlood, OrcaAnswersAKeyAtOnceAndAResultIsHeardThroughADanmakuFlood) {
  orca.speak_at_real_pace();
  open_home();
  const double start = orca.now();
  {
    Flood flood(200, 10);
    ASSERT_TRUE(orca.wait_begun(kProgram, "弹幕", start));
    ASSERT_TRUE(pump_until([&] { return flood.sent() >= 100; }, OrcaSession::kWaitMs));
    const double t = orca.now();
    orca.type(GDK_KEY_Down);
    ASSERT_TRUE(orca.wait_begun(kOrca, "第1批2", t, 15000));
    for (const auto& u : orca.heard(t)) {
      if (u.speaker == kOrca && u.text.find("第1批2") != std::string::npos) {
        EXPECT_LT(u.begin - t, 0.5) << "the row began late\n" << orca.report(t);
        break;
      }
    }
    ASSERT_TRUE(orca.wait_heard(kOrca, "3:05", t, 30000));
    const double r = orca.now();
    platform::say("共 5 条评论", platform::SpeechKind::result);
    EXPECT_TRUE(orca.wait_heard(kProgram, "共 5 条评论", r, 30000));
  }
  const double flood_end = orca.now();
  ASSERT_TRUE(orca.wait_quiet(1000, 60000));
  const auto heard = program_texts(orca, start);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().text, danmaku(199) + " 主播好厉害") << orca.report(start);
  // The newest few, at a real voice's pace: about 5 s each.
  EXPECT_LT(heard.back().end - flood_end, 30.0) << orca.report(start);
}

}  // namespace
}  // namespace vorlent::testing
