// The speech service's protocol, and the program's speech against a
// stand-in daemon that answers, hangs, drops the connection, refuses texts
// or goes away and comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_reader.h"
#include "platform/ssip.h"
#include "support/captured_log.h"
#include "support/own_display.h"
#include "support/ssip_stand_in.h"
#include "support/stand_in_orca.h"

using namespace vorlent::platform;
using vorlent::testing::CapturedLog;
using vorlent::testing::SsipStandIn;
using vorlent::testing::StandInOrca;
using vorlent::testing::count_of;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<ssip::Reply> read_all(const std::string& bytes, std::size_t piece, bool* ok) {
  ssip::ReplyReader r;
  *ok = true;
  for (std::size_t at = 0; at < bytes.size() && *ok; at += piece) *ok = r.feed(bytes.substr(at, piece));
  std::vector<ssip::Reply> out;
  while (auto reply = r.take()) out.push_back(*reply);
  return out;
}

}  // namespace

// Replies come whole however the bytes are split; events are told apart.
TEST(Ssip, RepliesAndEventsInAnyPieces) {
  const std::string bytes =
      "208 OK CLIENT NAME SET\r\n225-21\r\n225 OK MESSAGE QUEUED\r\n701-21\r\n701-3\r\n701 BEGIN\n"
      "703-21\r\n703-3\r\n703 CANCELED\r\n";
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE(piece);
    bool ok = false;
    auto replies = read_all(bytes, piece, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_TRUE(replies[0].ok());
    EXPECT_EQ(ssip::message_id(replies[1]), 21u);
    auto begun = ssip::event_of(replies[2]);
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->type, ssip::Event::Type::begun);
    EXPECT_EQ(begun->message, 21u);
    EXPECT_EQ(ssip::event_of(replies[3])->type, ssip::Event::Type::cancelled);
    EXPECT_FALSE(ssip::event_of(replies[1]));
    EXPECT_FALSE(ssip::message_id(replies[0]));
  }
}

// A stream out of the protocol's form or bounds breaks the connection.
TEST(Ssip, BrokenStreams) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no code", "OK\r\n"},
      {"letters for a code", "2x5 OK\r\n"},
      {"no separator", "225OK\r\n"},
      {"codes changing inside a reply", "225-21\r\n226 OK\r\n"},
      {"a line past the bound", std::string(ssip::kMaxLine + 1, '2') + "\r\n"},
      {"a line past the bound, not yet ended", "225-" + std::string(ssip::kMaxLine, 'x')},
      {"a reply of too many lines", [] {
         std::string s;
         for (std::size_t i = 0; i <= ssip::kMaxReplyLines; ++i) s += "200-x\r\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    read_all(c.bytes, 5, &ok);
    EXPECT_FALSE(ok);
  }
}

// No text can end the data block early or carry a command.
TEST(Ssip, TextsAreSentAsOneBlock) {
  struct Case {
    std::string text, block;
  };
  const Case cases[] = {
      {"共 5 条评论", "共 5 条评论\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
      {"甲\n.\nQUIT", "甲\r\n..\r\nQUIT\r\n.\r\n"},
      {"甲\r\n乙\n", "甲\r\n乙\r\n.\r\n"},
      {std::string("a\0b\x1b", 4), "a b \r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ssip::speak_block(c.text), c.block) << c.text;
}

// What goes out is valid UTF-8: each broken sequence becomes one U+FFFD,
// and what is valid around it stays as it was.
TEST(Ssip, TextsGoOutAsValidUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text, sent;
  };
  const Case cases[] = {
      {"valid, of every length", "a\xC2\xA9\xE4\xB8\xBB\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "a\xC2\xA9\xE4\xB8\xBB\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"a stray continuation byte", "主\x80播", "主" + r + "播"},
      {"bytes that never begin a sequence", "\xC0\xC1\xF5\xFF好", r + r + r + r + "好"},
      {"a character cut short at the end", "主播\xE5\xA5", "主播" + r},
      {"a character cut short before another", "\xE5\xA5主", r + "主"},
      {"an overlong form", "\xE0\x80\xAF.", r + r + r + "."},
      {"a surrogate", "\xED\xA0\x80x", r + r + r + "x"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"a four-byte character cut short", "\xF0\x9F\x98", r},
  };
  for (const auto& c : cases) EXPECT_EQ(ssip::speak_block(c.text), c.sent + "\r\n.\r\n") << c.name;
}

namespace {

// Waits for `done`, up to `ms`.
bool wait_for(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int commands_named(const SsipStandIn& daemon, const std::string& name) {
  int n = 0;
  for (const auto& c : daemon.commands()) n += c == name;
  return n;
}

}  // namespace

// The priorities the program's kinds reach the daemon with, and the cut of
// everyone's speech before an interrupting text.
TEST(SpeechService, KindsReachTheDaemonAtTheirPriorities) {
  SsipStandIn daemon;
  auto reader = make_system_screen_reader(daemon.address());
  ASSERT_TRUE(reader->load());
  ASSERT_TRUE(reader->say("共 5 条评论", SpeechKind::result, 1));
  ASSERT_TRUE(daemon.wait_texts(1));
  ASSERT_TRUE(reader->say("主播好厉害", SpeechKind::chatter, 0));
  ASSERT_TRUE(daemon.wait_texts(2));
  ASSERT_TRUE(reader->speak("弹幕朗读已开启", true));
  ASSERT_TRUE(daemon.wait_texts(3));
  const auto said = daemon.said();
  EXPECT_EQ(said[0].priority, "text");
  EXPECT_EQ(said[1].priority, "text");
  EXPECT_EQ(said[2].priority, "important");
  const auto commands = daemon.commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[commands.size() - 3], "CANCEL all");
  EXPECT_EQ(commands[commands.size() - 2], "SET self PRIORITY important");
  EXPECT_EQ(commands.back(), "SPEAK");
  EXPECT_TRUE(reader->has_speech());
  reader->unload();
}

// A daemon that accepts and never answers holds nothing but the speech
// thread, and that only within its bound: every call returns at once (the
// reader's detection too, taking a try under way for speech), the program
// counts speech as absent and says so once, and ends promptly.
TEST(SpeechService, ADaemonThatNeverAnswersHoldsNothing) {
  SsipStandIn daemon(SsipStandIn::Mode::never_answer);
  // An Orca of this user on another display (another test's, another
  // session's) reads nothing of ours: the daemon is still asked.
  const char* display = std::getenv("DISPLAY");
  StandInOrca elsewhere({{"DISPLAY", std::string(display ? display : "") + "-elsewhere"}});
  ASSERT_TRUE(elsewhere.running());
  CapturedLog log;
  auto reader = make_system_screen_reader(daemon.address());
  const auto start = Clock::now();
  ASSERT_TRUE(reader->load());
  reader->say("等待扫码...", SpeechKind::status, 1);
  reader->key_pressed();
  reader->window_changed(2);
  reader->try_sapi(true);
  // Start-up asks which reader speaks before the first try has an outcome.
  const auto named = reader->detect_screen_reader();
  EXPECT_EQ(named.value_or("none"), "speech-dispatcher");
  EXPECT_LT(seconds_since(start), 1.0) << "nothing waited for the daemon";
  // The first try gives up within its bound; no new one is due yet.
  ASSERT_TRUE(daemon.wait_connections(1));
  EXPECT_TRUE(wait_for([&] { return !reader->say("新私信", SpeechKind::result, 0); }, 8000));
  EXPECT_FALSE(reader->has_speech());
  const auto unload_start = Clock::now();
  reader->unload();
  EXPECT_LT(seconds_since(unload_start), 2.5);
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "no speech service"), 1) << out;
  EXPECT_EQ(daemon.texts().size(), 0u);
}

// A daemon that never tells a text's end: the next text waits, and a key
// cuts the one in the daemon, so that texts after the key are heard.
TEST(SpeechService, AKeyCutsATextWhoseEndNeverCame) {
  SsipStandIn daemon(SsipStandIn::Mode::never_tell_end);
  auto reader = make_system_screen_reader(daemon.address());
  ASSERT_TRUE(reader->load());
  ASSERT_TRUE(reader->say("共 5 条评论", SpeechKind::result, 1));
  ASSERT_TRUE(daemon.wait_texts(1));
  ASSERT_TRUE(reader->say("新私信", SpeechKind::result, 0));
  reader->key_pressed();
  ASSERT_TRUE(wait_for([&] { return !daemon.commands().empty() && daemon.commands().back() == "CANCEL self"; }, 10000));
  ASSERT_TRUE(reader->say("评论发表成功", SpeechKind::result, 1));
  ASSERT_TRUE(daemon.wait_texts(2));
  EXPECT_EQ(daemon.texts(), (std::vector<std::string>{"共 5 条评论", "评论发表成功"}));
  reader->unload();
}

// A daemon that goes away (restarted, or it dropped the connection at a
// text): a text asked before it is back waits for the new connection and is
// heard, the one the loss took with it too; the loss is logged once.
TEST(SpeechService, ATextAskedWhileTheDaemonIsAwayWaitsForIt) {
  struct Case {
    const char* name;
    bool restart;  // else the daemon drops the connection at a text
  };
  for (const Case c : {Case{"restarted", true}, Case{"dropped the connection", false}}) {
    SCOPED_TRACE(c.name);
    SsipStandIn daemon(c.restart ? SsipStandIn::Mode::answer : SsipStandIn::Mode::drop_connection);
    CapturedLog log;
    auto reader = make_system_screen_reader(daemon.address());
    ASSERT_TRUE(reader->load());
    ASSERT_TRUE(reader->say("甲", SpeechKind::result, 0));
    if (c.restart) {
      ASSERT_TRUE(daemon.wait_texts(1));
      daemon.stop();
      EXPECT_TRUE(reader->say("乙", SpeechKind::result, 0)) << "taken while the daemon is away";
      daemon.start();
    } else {
      ASSERT_TRUE(wait_for([&] { return commands_named(daemon, "SPEAK") == 1; }, 10000));
      daemon.set_mode(SsipStandIn::Mode::answer);
      EXPECT_TRUE(reader->say("乙", SpeechKind::result, 0)) << "taken while the connection is made again";
    }
    EXPECT_TRUE(daemon.wait_texts(2, 20000));
    EXPECT_EQ(daemon.texts(), (std::vector<std::string>{"甲", "乙"}));
    EXPECT_TRUE(reader->has_speech());
    EXPECT_EQ(daemon.connections(), 2);
    // Told once the text went through, which the daemon may have recorded first.
    EXPECT_TRUE(wait_for([&] { return count_of(log.read(), "answers again") > 0; }, 10000));
    reader->unload();
    const std::string out = log.take();
    EXPECT_EQ(count_of(out, "lost speech-dispatcher"), 1) << out;
    EXPECT_EQ(count_of(out, "answers again"), 1) << out;
  }
}

// Speech that is not there at the start counts once it comes up, and stops
// counting once it goes: the program looks for it, texts or none.
TEST(SpeechService, SpeechThatComesUpLaterCounts) {
  SsipStandIn daemon;
  daemon.stop();
  CapturedLog log;
  auto reader = make_system_screen_reader(daemon.address());
  ASSERT_TRUE(reader->load());
  ASSERT_TRUE(wait_for([&] { return !reader->has_speech(); }, 10000));
  EXPECT_FALSE(reader->say("甲", SpeechKind::result, 0));
  daemon.start();
  ASSERT_TRUE(wait_for([&] { return reader->has_speech(); }, 15000)) << "the daemon came up";
  ASSERT_TRUE(reader->say("乙", SpeechKind::interrupting, 0));
  ASSERT_TRUE(daemon.wait_texts(1));
  EXPECT_EQ(daemon.texts(), std::vector<std::string>{"乙"});
  daemon.stop();
  EXPECT_TRUE(wait_for([&] { return !reader->has_speech(); }, 30000)) << "the daemon went";
  reader->unload();
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "no speech service"), 2) << out;
  EXPECT_EQ(count_of(out, "lost speech-dispatcher"), 1) << out;
}

// No daemon at all, a daemon that refuses every text, and one that drops the
// connection at every text: each said once in the log, however often it
// comes back, and callers hear the truth. A connection that refused a text
// is given up and made anew.
TEST(SpeechService, EachTroubleOfTheServiceIsLoggedOnce) {
  {
    CapturedLog log;
    auto reader = make_system_screen_reader("unix_socket:/nonexistent/vorlent-speech.sock");
    ASSERT_TRUE(reader->load());
    ASSERT_TRUE(wait_for([&] { return !reader->say("甲", SpeechKind::result, 0); }, 10000));
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(reader->say("乙", SpeechKind::chatter, 0));
    reader->unload();
    const std::string out = log.take();
    EXPECT_EQ(count_of(out, "no speech service at unix_socket:/nonexistent/vorlent-speech.sock"), 1) << out;
  }
  for (const auto mode : {SsipStandIn::Mode::refuse_texts, SsipStandIn::Mode::drop_connection}) {
    const bool refusing = mode == SsipStandIn::Mode::refuse_texts;
    SCOPED_TRACE(refusing ? "refuses every text" : "drops the connection at every text");
    SsipStandIn daemon(mode);
    CapturedLog log;
    auto reader = make_system_screen_reader(daemon.address());
    ASSERT_TRUE(reader->load());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(reader->say("甲" + std::to_string(i), SpeechKind::result, 0));
    ASSERT_TRUE(wait_for([&] { return commands_named(daemon, "SPEAK") >= 3; }, 30000));
    EXPECT_GE(daemon.connections(), 3);
    EXPECT_TRUE(reader->has_speech()) << "it answers, so it is tried again";
    reader->unload();
    const std::string out = log.take();
    EXPECT_EQ(count_of(out, refusing ? "refused a text" : "lost speech-dispatcher"), 1) << out;
    // Nothing else of trouble (the voice the texts go in is no trouble).
    EXPECT_EQ(count_of(out, "[WARNING] speech: ") + count_of(out, "[ERROR] speech: "), 1) << out;
  }
}

// A connection that refuses a valid text (speech-dispatcher does, once it
// took one that was not UTF-8) is given up: the text waits for a new one and
// is heard there, the next after it. Refused there too, it is dropped, not
// tried without end.
TEST(SpeechService, AConnectionThatRefusesAValidTextIsMadeAnew) {
  struct Case {
    const char* name;
    SsipStandIn::Mode mode;
    std::vector<int> refused;  // the connections that refuse the first text
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"refused once", SsipStandIn::Mode::refuse_first_connection, {1}, {"甲", "乙"}},
      {"refused on the new connection too", SsipStandIn::Mode::refuse_first_two_connections, {1, 2}, {"乙"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SsipStandIn daemon(c.mode);
    CapturedLog log;
    auto reader = make_system_screen_reader(daemon.address());
    ASSERT_TRUE(reader->load());
    ASSERT_TRUE(reader->say("甲", SpeechKind::result, 0));
    ASSERT_TRUE(wait_for([&] { return daemon.refused().size() == c.refused.size(); }, 30000));
    ASSERT_TRUE(reader->say("乙", SpeechKind::result, 0));
    EXPECT_TRUE(daemon.wait_texts(c.heard.size(), 20000));
    EXPECT_EQ(daemon.texts(), c.heard);
    EXPECT_EQ(daemon.refused(), c.refused);
    EXPECT_EQ(daemon.connections(), static_cast<int>(c.refused.size()) + 1);
    reader->unload();
    const std::string out = log.take();
    EXPECT_EQ(count_of(out, "refused a text"), 1) << out;
  }
}

// A daemon that will not cut everyone's speech still says ours: the answer
// to each key is heard, on the one connection, and the refusal is told once.
TEST(SpeechService, ARefusedCutOfEveryonesSpeechIsNoLoss) {
  SsipStandIn daemon(SsipStandIn::Mode::refuse_cut_all);
  CapturedLog log;
  auto reader = make_system_screen_reader(daemon.address());
  ASSERT_TRUE(reader->load());
  for (std::size_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(reader->say("当前时间 " + std::to_string(i), SpeechKind::interrupting, 0));
    ASSERT_TRUE(daemon.wait_texts(i)) << i;
  }
  EXPECT_EQ(commands_named(daemon, "CANCEL all"), 5);
  EXPECT_EQ(daemon.connections(), 1);
  EXPECT_TRUE(reader->has_speech());
  reader->unload();
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "lost speech-dispatcher"), 0) << out;
  EXPECT_EQ(count_of(out, "refused to cut everyone's speech"), 1) << out;
}

// A daemon whose backlog is full for a moment refuses a connect at once
// (EAGAIN): it is asked again within the bound, and the text is heard.
TEST(SpeechService, AFullBacklogForAMomentCostsNoText) {
  SsipStandIn daemon(SsipStandIn::Mode::busy);
  CapturedLog log;
  auto reader = make_system_screen_reader(daemon.address());
  ASSERT_TRUE(reader->load());
  ASSERT_TRUE(reader->say("共 5 条评论", SpeechKind::result, 0));
  EXPECT_TRUE(daemon.wait_texts(1));
  EXPECT_EQ(daemon.connections(), 1);
  reader->unload();
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "[WARNING] speech: ") + count_of(out, "[ERROR] speech: "), 0) << out;
}
