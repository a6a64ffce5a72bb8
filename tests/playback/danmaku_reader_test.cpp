// The danmaku reader: what it speaks, when, and what a bad document leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "playback/danmaku_reader.h"
#include "support/captured_log.h"

using namespace vorlent::playback;

namespace {

// The p attribute carries eight comma-separated fields: time first, then type 1, a third field of
// 25, colour 16777215 and four more. The text goes in without escaping, so a test text must not
// hold "<" or "&".
std::string d(const std::string& time, const std::string& text) {
  return "<d p=\"" + time + ",1,25,16777215,1700000000,0,abcdef01,1\">" + text + "</d>";
}
std::string doc(const std::string& body) { return "<?xml version=\"1.0\"?><i>" + body + "</i>"; }

// A reader whose speech lands in `spoken`.
struct ReaderFixture : ::testing::Test {
  // Declared before the reader, so it is destroyed after it, and the callbacks that push into it
  // never outlive it.
  std::vector<std::string> spoken;
  bool available = true;
  DanmakuReader reader;

  ReaderFixture() {
    reader.speak_text = [this](const std::string& t) {
      spoken.push_back(t);
      return true;
    };
    // Reads the flag when asked rather than copying it, so a test can take speech away and bring
    // it back between calls.
    reader.speech_available = [this] { return available; };
  }
};

}  // namespace

// One character from U+4E00 to U+9FFF lets a text through, wherever it stands. Digits, Latin and
// full-width letters, punctuation, emoji, kana and hangul do not count. "一" is U+4E00 itself, so
// both ends of the range are covered.
TEST(DanmakuReaderFilter, SpeaksOnlyTextsWithAnIdeograph) {
  struct Case {
    const char* text;
    bool filtered;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"666", true},
      {"hhhh", true},
      {"。。。", true},
      {"！？", true},
      {"😀", true},
      {"ｈｅｌｌｏ", true},
      {"こんにちは", true},
      {"가나다", true},
      {"哈哈666", false},
      {"好 good", false},
      {"😀好", false},
      {"一", false},
      {"\xe9\xbf\xbf", false},  // U+9FFF, the last of the range
      {"\xe4\xb7\xbf", true},   // U+4DFF, just before it
      {"\xff\xfe", true},       // broken UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(DanmakuReader::should_filter_danmaku(c.text), c.filtered) << c.text;
}

TEST_F(ReaderFixture, TwoDueCommentsAreSpokenInTimeOrder) {
  // Document order is reversed on purpose; 666 is due but never spoken.
  ASSERT_TRUE(reader.parse_danmaku_xml(
      doc(d("10.2", "第二") + d("10.1", "666") + d("10.0", " 第一 ") + d("30", "后来"))));
  // Reading starts at 0, before the first comment, so nothing is skipped at the start.
  reader.start_reading(0);
  reader.update_position(9.9);
  EXPECT_TRUE(spoken.empty());
  reader.update_position(10.4);
  // The spaces around the first text are gone: texts are trimmed before they are spoken.
  EXPECT_EQ(spoken, (std::vector<std::string>{"第一", "第二"}));
  // The index counts comments passed, not comments spoken: 10.0, the filtered 10.1 and 10.2 make
  // 3, and the one at 30 is still ahead.
  EXPECT_EQ(reader.current_index(), 3u);
}

// The limit between the two kinds of step lies somewhere from 0.4 to 0.6 s. Below it the index
// stays, so jitter in the reported time does not repeat comments.
TEST_F(ReaderFixture, SmallStepBackKeepsTheIndexLargerOneReindexes) {
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("10.0", "第一") + d("10.2", "第二"))));
  reader.start_reading(0);
  reader.update_position(10.4);
  ASSERT_EQ(spoken.size(), 2u);

  // The index stays at 2 although 10.2 lies ahead again, so the move to 10.3 finds nothing new.
  reader.update_position(10.0);  // 0.4 s back
  reader.update_position(10.3);
  EXPECT_EQ(spoken.size(), 2u) << "a small step back must not speak again";

  // Measured from the last position, 10.3. Both comments lie after 9.7, so the index falls to 0
  // and the next update speaks both a second time.
  reader.update_position(9.7);  // 0.6 s back
  EXPECT_EQ(reader.current_index(), 0u);
  reader.update_position(10.3);
  EXPECT_EQ(spoken, (std::vector<std::string>{"第一", "第二", "第一", "第二"}));
}

TEST_F(ReaderFixture, ForwardJumpWithoutSeekSpeaksWhatWasPassedSeekSkipsIt) {
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("5", "甲") + d("6", "乙") + d("20", "丙"))));
  reader.start_reading(0);
  // Seeking moves the index past the comment at 5 without speaking it, which leaves 乙 as the next
  // one due.
  reader.seek_to_time(5.5);
  reader.update_position(7);
  EXPECT_EQ(spoken, (std::vector<std::string>{"乙"}));
  // A jump of 18 s that arrives as a plain update counts as playback, so the comment at 20 is
  // spoken late rather than dropped.
  reader.update_position(25);
  EXPECT_EQ(spoken, (std::vector<std::string>{"乙", "丙"}));
}

TEST_F(ReaderFixture, StartAfterTheLastCommentSpeaksNothing) {
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("5", "甲"))));
  // The start position sets the index too: 6 is past the only comment, so later updates have
  // nothing left to speak.
  reader.start_reading(6);
  reader.update_position(7);
  reader.update_position(100);
  EXPECT_TRUE(spoken.empty());
}

TEST_F(ReaderFixture, NoSpeechOrNoCommentsMeansNoReading) {
  // With nothing loaded, starting has no effect, and a later start is needed once a list is there.
  reader.start_reading(0);
  EXPECT_FALSE(reader.is_reading()) << "empty list";

  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("1", "甲"))));
  // Availability is asked at the start. A refused start leaves the reader disabled, so passing the
  // comment at 1 s stays silent.
  available = false;
  reader.start_reading(0);
  EXPECT_FALSE(reader.is_enabled());
  reader.update_position(2);
  EXPECT_TRUE(spoken.empty());

  available = true;
  reader.start_reading(0);
  EXPECT_TRUE(reader.is_enabled() && reader.is_reading());
  // Stopping clears both flags, and an update that passes the comment at 1 s then does nothing.
  reader.stop_reading();
  EXPECT_FALSE(reader.is_enabled() || reader.is_reading());
  reader.update_position(2);
  EXPECT_TRUE(spoken.empty());
}

// The limit counts characters, not bytes: "字" takes three bytes, so 60 of them are 180 bytes but
// are cut after the 50th. The dots come on top of the limit, and a text of exactly 50 stays whole.
TEST_F(ReaderFixture, LongTextsAreCutByCodePoints) {
  std::string sixty, fifty, ten_plus;
  for (int i = 0; i < 60; ++i) sixty += "字";
  for (int i = 0; i < 50; ++i) fifty += "字";
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("1", sixty) + d("2", fifty))));
  reader.start_reading(0);
  reader.update_position(3);
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_EQ(spoken[0], fifty + "...");
  EXPECT_EQ(spoken[1], fifty);

  // The empty first argument leaves the delay alone. The next text has 12 code points, and its
  // first ten are 好ab three times and one more 好.
  reader.set_settings(std::nullopt, 5);  // bounded to 10
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("1", "好ab好ab好ab好ab"))));
  reader.start_reading(0);
  reader.update_position(3);
  EXPECT_EQ(spoken.back(), "好ab好ab好ab好...");
}

TEST_F(ReaderFixture, BadDocumentKeepsTheLoadedList) {
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("1", "甲") + d("2", "乙"))));
  reader.start_reading(0);
  reader.update_position(1.5);
  EXPECT_FALSE(reader.parse_danmaku_xml("this is not xml"));
  // The opening tag is well formed and only the end is missing. Entries read before the break must
  // not replace the loaded list.
  EXPECT_FALSE(reader.parse_danmaku_xml("<i><d p=\"1,1,25,1,0,0,0,0\">cut"));
  EXPECT_EQ(reader.danmaku_list().size(), 2u);
  EXPECT_EQ(reader.current_index(), 1u) << "the position in the list stays too";
  // Reading continues without a new start: only 乙 is added, and 甲 is not repeated.
  reader.update_position(2.5);
  EXPECT_EQ(spoken, (std::vector<std::string>{"甲", "乙"}));
}

// An entry needs eight fields, a finite time that is neither negative nor beyond a day, a
// whole-number type, a numeric colour and some text. The third field is not read, so "big" there
// does no harm, and that entry alone survives.
TEST_F(ReaderFixture, MalformedEntriesAreSkipped) {
  const std::string body =
      d("inf", "无穷") + d("nan", "非数") + d("x", "字母") + d("-1", "负数") +
      d("1e300", "太远") + d("86400.5", "过一天") +
      "<d p=\"1,1,25,16777215,0,0,0\">七个</d>" + "<d p=\"1,1.5,25,1,0,0,0,0\">模式</d>" +
      "<d p=\"1,1,25,red,0,0,0,0\">颜色</d>" + "<d p=\"1,1,big,1,0,0,0,0\">大小不读</d>" +
      "<d>无p</d>" + d("3", "");
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(body)));
  auto list = reader.danmaku_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "大小不读");
  EXPECT_EQ(list[0].type, 1);
  EXPECT_EQ(list[0].color, 1);
}

TEST_F(ReaderFixture, SpeechFailureIsOnlyNotedAndReadingGoesOn) {
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(d("1", "甲") + d("2", "乙"))));
  // Throws for the first comment and refuses the second, so both kinds of failure happen within
  // one update.
  reader.speak_text = [this](const std::string& t) -> bool {
    spoken.push_back(t);
    if (t == "甲") throw std::runtime_error("speech down");
    return false;
  };
  reader.start_reading(0);
  // The exception must stay inside the reader, and the loop must go on to 乙 in the same call.
  EXPECT_NO_THROW(reader.update_position(3));
  EXPECT_EQ(spoken, (std::vector<std::string>{"甲", "乙"}));
}

// Danmaku refused while speech is gone are logged once, not once each; a
// refusal after speech came back is news again.
TEST_F(ReaderFixture, ARefusalIsLoggedOnceWhileSpeechIsGone) {
  std::string body;
  for (int i = 1; i <= 10; ++i) body += d(std::to_string(i), "弹幕" + std::to_string(i));
  ASSERT_TRUE(reader.parse_danmaku_xml(doc(body)));
  bool taken = false;
  reader.speak_text = [&](const std::string& t) {
    spoken.push_back(t);
    return taken;
  };
  reader.start_reading(0);
  vorlent::testing::CapturedLog log;
  // Comments 1 to 4 are refused here and give one log line between them.
  reader.update_position(4.5);
  taken = true;
  // Comments 5 and 6 are accepted, which arms the notice again.
  reader.update_position(6.5);
  taken = false;
  // Comments 7 to 10 are refused and give the second line. All ten were still handed over, since a
  // refusal does not stop reading.
  reader.update_position(10.5);
  const std::string out = log.take();
  EXPECT_EQ(spoken.size(), 10u);
  EXPECT_EQ(vorlent::testing::count_of(out, "弹幕朗读未被屏幕阅读器接受"), 2) << out;
}

TEST(DanmakuReaderLoad, FetchesThePartAndKeepsTheListOnFailure) {
  std::vector<std::int64_t> asked;
  std::string reply = doc(d("1", "甲"));
  bool fail = false;
  // The callback holds references to the locals, so changing reply or fail below alters what the
  // next load gets.
  DanmakuReader reader([&](std::int64_t cid) {
    asked.push_back(cid);
    if (fail) throw std::runtime_error("HTTP 500");
    return reply;
  });
  // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, and the
  // comparison below would fail.
  EXPECT_TRUE(reader.load_danmaku(9007199254740993));  // beyond a double's integers
  EXPECT_EQ(asked, (std::vector<std::int64_t>{9007199254740993}));
  EXPECT_EQ(reader.danmaku_list().size(), 1u);

  // Broken markup, an empty reply and a throwing fetch end the same way: false is returned and the
  // one loaded comment stays.
  reply = "<html>502 Bad Gateway";
  EXPECT_FALSE(reader.load_danmaku(1));
  reply = "";
  EXPECT_FALSE(reader.load_danmaku(1));
  fail = true;
  EXPECT_FALSE(reader.load_danmaku(1));
  EXPECT_EQ(reader.danmaku_list().size(), 1u);

  // Without a fetch function, loading reports failure instead of calling an empty std::function.
  DanmakuReader no_client;
  EXPECT_FALSE(no_client.load_danmaku(1));
}

// The lower bounds are 0 for the delay, 10 for the length and 0.5 for the interval. Lower values
// are raised to them, and NaN ends at the bound as well.
TEST(DanmakuReaderSettings, BoundsTable) {
  struct Case {
    std::optional<double> delay;
    std::optional<int> length;
    std::optional<double> interval;
    double want_delay;
    int want_length;
    double want_interval;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 0.5, 50, 2.0},
      {-1, 5, 0.1, 0, 10, 0.5},
      {0, 10, 0.5, 0, 10, 0.5},
      {1.5, 80, 3.0, 1.5, 80, 3.0},
      {std::nan(""), -100, std::nan(""), 0, 10, 0.5},
      {std::nullopt, 30, std::nullopt, 0.5, 30, 2.0},
  };
  for (const auto& c : cases) {
    // A fresh reader for each row, so an absent value is checked against the defaults and not
    // against the row before.
    DanmakuReader reader;
    reader.set_settings(c.delay, c.length, c.interval);
    EXPECT_EQ(reader.read_delay(), c.want_delay);
    EXPECT_EQ(reader.max_text_length(), c.want_length);
    EXPECT_EQ(reader.read_interval(), c.want_interval);
  }
}

TEST(DanmakuReaderInstance, OneReaderForTheProcess) {
  DanmakuReader& a = get_danmaku_reader();
  // Passing a fetch function on a later call must not build a second reader.
  DanmakuReader& b = get_danmaku_reader([](std::int64_t) { return std::string(); });
  EXPECT_EQ(&a, &b);
}

TEST_F(ReaderFixture, ReloadWhileThePositionMonitorRuns) {
  // The monitor thread updates while the GUI thread reloads and seeks.
  std::string body;
  // The times run from 0 to 9.95 s, the same range the monitor thread loops over.
  for (int i = 0; i < 200; ++i) body += d(std::to_string(i * 0.05), "弹幕");
  const std::string xml = doc(body);
  ASSERT_TRUE(reader.parse_danmaku_xml(xml));
  std::atomic<int> count{0};
  // Set before the thread starts, because the monitor calls it. An atomic counter takes the place
  // of the fixture's vector, which has no lock.
  reader.speak_text = [&](const std::string&) {
    count.fetch_add(1);
    return true;
  };
  reader.start_reading(0);
  std::atomic<bool> done{false};
  std::thread monitor([&] {
    // Each wrap from 9.95 back to 0 is a large step back, so reindexing also runs against the
    // reloads.
    for (int i = 0; !done; ++i) reader.update_position((i % 200) * 0.05);
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(reader.parse_danmaku_xml(xml));
    reader.seek_to_time(i * 0.1);
  }
  // Must come before the join, since the loop ends only on this flag.
  done = true;
  monitor.join();
  EXPECT_GT(count.load(), 0);
  // Equality is allowed: an index equal to the size means the whole list has been passed.
  EXPECT_LE(reader.current_index(), reader.danmaku_list().size());
}
