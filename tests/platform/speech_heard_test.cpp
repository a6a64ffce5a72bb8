// The program's own speech against the real speech-dispatcher and Orca: a
// text queues behind Orca's reading or cuts it off; of danmaku read aloud as
// a busy room sends them only the newest few wait, a result is never pushed
// out for them, and Orca answers a key at once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/speech.h"
#include "platform/ssip_connection.h"
#include "support/heard_window.h"
#include "platform/tolk_reader.h"
#include "playback/danmaku_reader.h"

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

struct HeardSpeechService : ::testing::Test {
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
TEST_F(HeardSpeechService, ChatterKeepsItsNewestFewAndNeverPushesOutAResult) {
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

// The reader's texts in a burst, each cutting ours just as it began (the
// reader quiet for a moment between two of its own): cut more often than a
// text heard in part may be, the status, still current, is heard whole
// after the burst. The reader here is a second client of the session's
// speech-dispatcher at the priority of Orca's speech.
TEST_F(HeardSpeechService, AStatusCutAsItBeginsIsHeardAfterTheReadersBurst) {
  const auto address = platform::parse_speech_address(std::getenv("SPEECHD_ADDRESS"));
  ASSERT_TRUE(address);
  platform::SsipConnection other;
  std::string error;
  ASSERT_TRUE(other.open(*address, std::chrono::seconds(5), &error)) << error;
  const double t = orca.now();
  const std::string status = "请使用手机客户端扫描二维码";
  ASSERT_TRUE(reader->say(status, platform::SpeechKind::status, 1));
  double from = t;
  for (int i = 0; i <= platform::SpeechSchedule::kCutLimit; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(orca.wait_begun(kProgram, status, from, 30000));
    from = orca.now();
    std::uint64_t id = 0;
    bool refused = false;
    ASSERT_TRUE(other.speak("扫码登录", platform::SpeechPriority::message, std::chrono::seconds(5), &id, &refused,
                            &error))
        << error;
    ASSERT_FALSE(refused);
  }
  ASSERT_TRUE(orca.wait_heard(kProgram, status, from, 30000));
  ASSERT_TRUE(orca.wait_quiet());
  int cut = 0;
  for (const auto& u : program_texts(orca, t)) cut += u.text == status && u.cut;
  EXPECT_EQ(cut, platform::SpeechSchedule::kCutLimit + 1) << orca.report(t);
}

// An interrupting text cuts what is spoken and takes the place of what
// waits: nothing of the flood follows it.
TEST_F(HeardSpeechService, AnInterruptClearsWhatWaits) {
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

// The daemon ends and starts anew on the same socket, as when a user
// restarts it: a text asked as it restarts waits for the new connection and
// is heard, and nothing of the program stays mute.
TEST_F(HeardSpeechService, SpeechComesBackAfterTheDaemonIsRestarted) {
  double t = orca.now();
  ASSERT_TRUE(reader->say("重启之前", platform::SpeechKind::result, 0));
  ASSERT_TRUE(orca.wait_heard(kProgram, "重启之前", t));
  const char* restart = std::getenv("VORLENT_SPEECHD_RESTART");
  ASSERT_NE(restart, nullptr);
  ASSERT_EQ(std::system(restart), 0);
  t = orca.now();
  EXPECT_TRUE(reader->say("重启之后", platform::SpeechKind::result, 0));
  EXPECT_TRUE(orca.wait_heard(kProgram, "重启之后", t)) << orca.report(t);
  EXPECT_TRUE(reader->has_speech());
}

bool in_chinese(const Utterance& u) { return u.language == "zh" || u.language.rfind("zh-", 0) == 0; }

// Says `text` until it is heard whole in a voice that `wanted` takes: the
// program looks at Orca's settings again about once a second, before a text.
std::optional<Utterance> heard_in(OrcaSession& orca, platform::ScreenReaderBackend& reader, const std::string& text,
                                  const std::function<bool(const Utterance&)>& wanted) {
  std::optional<Utterance> last;
  pump_until(
      [&] {
        const double t = orca.now();
        if (!reader.say(text, platform::SpeechKind::result, 0) || !orca.wait_heard(kProgram, text, t)) return false;
        for (const auto& u : orca.heard(t))
          if (u.speaker == kProgram && u.text == text && u.whole()) last = u;
        return last && wanted(*last);
      },
      60000);
  if (last && wanted(*last)) return last;
  ADD_FAILURE() << "\"" << text << "\" was never heard in the voice asked for\n" << orca.report(orca.now() - 60);
  return std::nullopt;
}

// The program's texts are heard in Chinese, in the voice the user gave
// Orca (its rate, pitch and volume as Orca sets them, its synthesizer and
// its voice), and follow it when it changes; a voice of another language
// keeps its rate and volume, and our texts stay in Chinese. The daemon of
// the session keeps its stock defaults, which are English.
TEST_F(HeardSpeechService, OurTextsAreHeardInChineseInTheVoiceOfOrcaAndFollowIt) {
  // Orca's own defaults (the session's profile names no voice).
  const double t = orca.now();
  ASSERT_TRUE(reader->say("共 5 条评论", platform::SpeechKind::result, 0));
  ASSERT_TRUE(orca.wait_heard(kProgram, "共 5 条评论", t));
  const auto first = program_texts(orca, t).front();
  EXPECT_TRUE(in_chinese(first)) << orca.report(t);
  EXPECT_EQ(first.rate, 2) << orca.report(t);
  EXPECT_EQ(first.pitch, 10) << orca.report(t);
  EXPECT_EQ(first.volume, 100) << orca.report(t);
  EXPECT_EQ(first.module, "program") << orca.report(t);

  // A faster, higher, quieter Chinese voice of another synthesizer.
  ASSERT_TRUE(orca.set_orca_voice(R"j({"rate": 70, "average-pitch": 6, "gain": 8,
      "family": {"name": "甲声", "lang": "zh", "dialect": "CN", "gender": null, "variant": null}})j", "voice"));
  const auto faster = heard_in(orca, *reader, "已复制视频地址", [](const Utterance& u) { return u.rate == 42; });
  ASSERT_TRUE(faster);
  EXPECT_TRUE(in_chinese(*faster)) << faster->language;
  EXPECT_EQ(faster->pitch, 30);
  EXPECT_EQ(faster->volume, 85);
  EXPECT_EQ(faster->module, "voice");
  EXPECT_EQ(faster->voice, "甲声");

  // An English voice of the default synthesizer.
  ASSERT_TRUE(orca.set_orca_voice(R"j({"rate": 30, "gain": 4,
      "family": {"name": "English_(America)", "lang": "en", "dialect": "US"}})j"));
  const auto english = heard_in(orca, *reader, "评论发表成功", [](const Utterance& u) { return u.rate == -38; });
  ASSERT_TRUE(english);
  EXPECT_EQ(english->language, "zh");
  EXPECT_EQ(english->volume, 25);
  EXPECT_EQ(english->pitch, 10);
  EXPECT_EQ(english->module, "program");
  EXPECT_EQ(english->voice, "");
}

// A danmaku whose bytes are not all UTF-8, as a room may send them: it is
// heard with the broken sequence replaced, and the program's speech goes
// on (speech-dispatcher refuses such a text, and every later one on the
// same connection).
TEST_F(HeardSpeechService, ADanmakuWithBrokenBytesSilencesNothing) {
  playback::DanmakuReader danmaku;
  danmaku.speak_text = [this](const std::string& text) {
    return reader->say(text, platform::SpeechKind::chatter, 0);
  };
  // The first character of "好" cut short before the whole one.
  const std::string broken = "主播\xE5\xA5好";
  ASSERT_TRUE(danmaku.parse_danmaku_xml("<i><d p=\"1.0,1,25,16777215,0,0,0,0\">" + broken + "</d></i>"));
  const double t = orca.now();
  danmaku.start_reading(0);
  danmaku.update_position(2);
  EXPECT_TRUE(orca.wait_heard(kProgram, "主播\xEF\xBF\xBD好", t)) << orca.report(t);
  ASSERT_TRUE(reader->say("共 5 条评论", platform::SpeechKind::result, 0));
  EXPECT_TRUE(orca.wait_heard(kProgram, "共 5 条评论", t)) << orca.report(t);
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
      // What Orca was saying when ours was sent ended there, cut: the cut
      // of everyone's speech goes first, and ours begins after it (on a
      // loaded machine, tenths of a second after).
      const auto then = std::find_if(heard.begin(), ours, [&](const Utterance& u) {
        return u.speaker == kOrca && u.end >= ours->begin - 0.5;
      });
      ASSERT_NE(then, ours) << "Orca said nothing then:\n" << orca.report(t);
      EXPECT_TRUE(then->cut) << orca.report(t);
      EXPECT_LE(then->end, ours->begin + 0.05) << orca.report(t);
    }
  }
}

using HeardFlood = HeardWindow;

// Danmaku read aloud as fast as a busy room sends them, at a real voice's
// pace, while the user moves down the list and a result comes: nothing of
// ours holds Orca's answer back (the danmaku spoken as the key comes is cut
// by it, and the row begins within half a second of Orca asking for it),
// the result is heard whole, and the room's speech ends soon after the
// flood does.
TEST_F(HeardFlood, OrcaAnswersAKeyAtOnceAndAResultIsHeardThroughADanmakuFlood) {
  orca.speak_at_real_pace();
  open_home();
  // The anchor: Orca's own time to answer the key, nothing else spoken.
  double t = orca.now();
  orca.type(GDK_KEY_Down);
  const double alone = orca.orca_began("第1批2", t) - t;
  ASSERT_GT(alone, 0) << orca.report(t);
  ASSERT_TRUE(orca.wait_quiet(1000, 60000));
  orca.type(GDK_KEY_Up);
  ASSERT_TRUE(orca.wait_heard(kOrca, "第1批1", t, 30000));
  ASSERT_TRUE(orca.wait_quiet(1000, 60000));
  const double start = orca.now();
  {
    Flood flood(200, 10);
    ASSERT_TRUE(orca.wait_begun(kProgram, "弹幕", start));
    ASSERT_TRUE(pump_until([&] { return flood.sent() >= 100; }, OrcaSession::kWaitMs));
    t = orca.now();
    orca.type(GDK_KEY_Down);
    ASSERT_GT(orca.orca_began("第1批2", t), 0) << orca.report(t);
    // Orca's answer waits for nothing of ours: it begins as soon as Orca
    // asks for it. (How long Orca takes to ask is its own: on a loaded
    // machine it was seen at 5.2 s for the key alone and 7.3 s for the next.)
    const auto held = orca.orca_held_back("第1批2", t);
    ASSERT_TRUE(held.has_value()) << orca.report(t);
    EXPECT_LT(*held, 0.5) << "the row was held back\n" << orca.report(t);
    // What of ours was spoken as the key came is cut by it, before Orca
    // answers: nothing holds the answer back.
    for (const auto& u : orca.heard(start))
      if (u.speaker == kProgram && u.begin < t && (u.end < 0 || u.end > t)) {
        EXPECT_TRUE(u.cut) << orca.report(start);
        EXPECT_LT(u.end - t, alone) << "ours held the row back\n" << orca.report(start);
      }
    ASSERT_TRUE(orca.wait_heard(kOrca, "3:05", t, 30000));
    const double r = orca.now();
    platform::say("共 5 条评论", platform::SpeechKind::result);
    EXPECT_TRUE(orca.wait_heard(kProgram, "共 5 条评论", r, 30000));
  }
  const double flood_end = orca.now();
  ASSERT_TRUE(orca.wait_quiet(1000, 60000));
  // What waited of the flood was its newest few, and Orca's speech cut them.
  for (const auto& u : program_texts(orca, start)) EXPECT_LT(u.begin, flood_end + 20.0) << orca.report(start);
}

}  // namespace
}  // namespace vorlent::testing
