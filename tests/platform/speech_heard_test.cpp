// The program's own speech against the real speech-dispatcher and Orca: a
// text queues behind Orca's reading or cuts it off; of a flood (live danmaku
// read aloud, a burst of announcements) only the newest few are heard, and
// Orca's reading is not held back behind them.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "support/heard_window.h"
#include "platform/speech_queue.h"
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

// What the program logs meanwhile. Not gtest's capture: it flushes every
// stream, and libspeechd's reader thread holds the lock of its socket's
// stream while it waits for the daemon.
class CapturedLog {
 public:
  CapturedLog() : file_(std::tmpfile()) {
    std::fflush(stdout);
    saved_ = dup(1);
    if (file_) dup2(fileno(file_), 1);
  }
  ~CapturedLog() {
    restore();
    if (file_) std::fclose(file_);
  }
  std::string take() {
    restore();
    std::string out;
    if (!file_) return out;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

int count_lines(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Sends texts that do not interrupt, one every `gap_ms`, beside the test;
// joined however the case ends.
class Flood {
 public:
  Flood(int count, int gap_ms)
      : thread_([this, count, gap_ms] {
          for (int i = 0; i < count && !stop_; ++i) {
            platform::speak_text(danmaku(i) + " 主播好厉害", /*interrupt=*/false);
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

struct HeardSpeechFlood : ::testing::Test {
  OrcaSession orca;
  std::unique_ptr<platform::ScreenReaderBackend> reader = platform::make_system_screen_reader();
  void SetUp() override {
    ASSERT_TRUE(orca.in_session());
    ASSERT_TRUE(reader->load());
    // Orca's greeting out of the way: the record is then ours.
    ASSERT_TRUE(orca.wait_quiet());
  }
  void TearDown() override { reader->unload(); }
};

// 200 texts at once: the first goes to speech-dispatcher, the newest few
// wait behind it and are heard whole, in order; every other is dropped, and
// the drops are logged at the 1st, 2nd, 4th... only.
TEST_F(HeardSpeechFlood, OnlyTheNewestFewWaitAndTheOldestAreDropped) {
  const double t = orca.now();
  CapturedLog captured;
  for (int i = 0; i < 200; ++i) reader->speak(danmaku(i), false);
  const std::string log = captured.take();
  ASSERT_TRUE(orca.wait_heard(kProgram, danmaku(199), t));
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = program_texts(orca, t);
  ASSERT_LE(heard.size(), platform::SpeechQueue::kWaitingLimit + 1) << orca.report(t);
  ASSERT_GE(heard.size(), platform::SpeechQueue::kWaitingLimit) << orca.report(t);
  for (size_t i = 0; i < platform::SpeechQueue::kWaitingLimit; ++i)
    EXPECT_EQ(heard[heard.size() - 1 - i].text, danmaku(199 - static_cast<int>(i))) << orca.report(t);
  for (const auto& u : heard) EXPECT_TRUE(u.whole()) << orca.report(t);
  // 195 or 196 drops: 1, 2, 4 ... 128.
  EXPECT_EQ(count_lines(log, "texts dropped so far"), 8) << log;
}

// An interrupting text cuts what is spoken and takes the place of what
// waits: nothing of the flood follows it.
TEST_F(HeardSpeechFlood, AnInterruptClearsWhatWaits) {
  const double t = orca.now();
  for (int i = 0; i < 20; ++i) reader->speak(danmaku(i), false);
  ASSERT_TRUE(orca.wait_begun(kProgram, "弹幕", t));
  reader->speak("已复制视频地址", true);
  ASSERT_TRUE(orca.wait_heard(kProgram, "已复制视频地址", t));
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = program_texts(orca, t);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().text, "已复制视频地址") << orca.report(t);
  EXPECT_LE(heard.size(), 3u) << orca.report(t);
}

using HeardSpeech = HeardWindow;

// While Orca reads a row (one message a cell, sent as they are made): the
// program's text that does not interrupt waits for what Orca is saying and is
// heard whole, and Orca's reading is not cut; one that interrupts silences
// Orca at once (and what it had queued) and is heard.
TEST_F(HeardSpeech, ProgramSpeechQueuesBehindOrcaOrInterruptsIt) {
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

using HeardFlood = HeardWindow;

// Danmaku read aloud as fast as a busy room sends them, while the user moves
// down the list: Orca reads the row within about one danmaku's time, whole,
// and the room's speech ends soon after the flood does.
TEST_F(HeardFlood, ARowIsReadPromptlyAndWholeThroughADanmakuFlood) {
  open_home();
  const double start = orca.now();
  {
    Flood flood(200, 10);
    ASSERT_TRUE(orca.wait_begun(kProgram, "弹幕", start));
    ASSERT_TRUE(pump_until([&] { return flood.sent() >= 100; }, OrcaSession::kWaitMs));
    const double t = orca.now();
    orca.type(GDK_KEY_Down);
    ASSERT_TRUE(orca.wait_heard(kOrca, "第1批2", t, 15000));
    EXPECT_TRUE(orca.wait_heard(kOrca, "3:05", t, 15000));
    for (const auto& u : orca.heard(t)) {
      if (u.speaker == kOrca && u.text.find("第1批2") != std::string::npos) {
        EXPECT_LT(u.begin - t, 8.0) << "the row began late\n" << orca.report(t);
      }
    }
  }
  const double flood_end = orca.now();
  ASSERT_TRUE(orca.wait_quiet());
  const auto heard = program_texts(orca, start);
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(heard.back().end - flood_end, 10.0) << orca.report(start);
  EXPECT_EQ(heard.back().text, danmaku(199) + " 主播好厉害") << orca.report(start);
}

}  // namespace
}  // namespace vorlent::testing
