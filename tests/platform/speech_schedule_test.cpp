// When the program's texts are spoken, as plain state: what a newer text, a
// key, a window or a box makes stale, and what chatter may never push out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_schedule.h"

using vorlent::platform::SpeechKind;
using vorlent::platform::SpeechPriority;
using vorlent::platform::SpeechSchedule;
using vorlent::platform::SpeechSource;

namespace {

constexpr SpeechSource kLogin = 11, kComments = 22;

// Plays the service's part: takes what the schedule sends, ends it at once
// unless told to hold it, and cancels what has gone stale.
struct Service {
  explicit Service(SpeechSchedule& schedule) : q(schedule) {}
  SpeechSchedule& q;
  std::uint64_t next_id = 1;
  std::vector<std::string> said;       // sent, in order
  std::vector<std::string> cancelled;  // cut while in the service
  std::string current;

  // Sends what is due; the last one stays in the service.
  void send_one() {
    if (q.cancel_due()) {
      cancelled.push_back(current);
      q.cancelled();
    }
    if (auto out = q.next()) {
      said.push_back(out->text);
      current = out->text;
      q.sent(next_id++);
    }
  }
  void end_current() { q.finished(next_id - 1); }
  // Everything, to the end.
  std::vector<std::string> drain() {
    for (int i = 0; i < 100; ++i) {
      send_one();
      end_current();
    }
    return said;
  }
};

}  // namespace

// Each row: what is asked and done while the first text is in the service,
// and what is heard after it (in order), and whether the first was cut.
TEST(SpeechSchedule, WhatGoesStaleAndWhatStays) {
  struct Ask {
    std::string text;  // "" for an action
    SpeechKind kind = SpeechKind::status;
    SpeechSource source = 0;
    const char* action = "";  // "key", "front:<source>", "close:<source>", "elsewhere:<source>"
  };
  struct Case {
    const char* name;
    Ask first;  // in the service when the rest comes
    std::vector<Ask> then;
    bool first_cut;
    std::vector<std::string> heard_after;
  };
  const auto st = [](std::string t, SpeechSource s) { return Ask{std::move(t), SpeechKind::status, s}; };
  const auto res = [](std::string t, SpeechSource s = 0) { return Ask{std::move(t), SpeechKind::result, s}; };
  const auto chat = [](std::string t) { return Ask{std::move(t), SpeechKind::chatter, 0}; };
  const auto act = [](const char* a) { return Ask{"", SpeechKind::status, 0, a}; };
  const Case cases[] = {
      {"a newer status replaces one waiting and cuts the one said",
       st("等待扫码...", kLogin),
       {st("已扫码,请在手机上确认", kLogin), st("二维码已过期", kLogin)},
       true,
       {"二维码已过期"}},
      {"statuses of two windows both stay",
       st("加载评论...", kComments),
       {st("等待扫码...", kLogin), st("共 5 条评论", kComments)},
       true,
       {"等待扫码...", "共 5 条评论"}},
      {"a result drops its window's waiting status, keeps another's",
       st("正在下载...", kComments),
       {st("等待扫码...", kLogin), st("正在合并...", kComments), res("共 5 条评论", kComments)},
       true,
       {"等待扫码...", "共 5 条评论"}},
      {"a status after a result of its window is heard after it",
       res("评论发表成功", kComments),
       {st("加载评论...", kComments)},
       false,
       {"加载评论..."}},
      {"a result said elsewhere makes the window's statuses stale",
       st("正在合并音视频...", kComments),
       {st("正在转换...", kComments), res("新消息", 0), act("elsewhere:22")},
       true,
       {"新消息"}},
      {"a window active for a moment changes nothing",
       res("新私信"),
       {act("front:22"), st("加载评论...", kComments), act("front:1"), act("front:22")},
       false,
       {"加载评论..."}},
      {"a status being said goes on when another window comes in front",
       st("加载评论...", kComments),
       {act("front:22"), act("front:11")},
       false,
       {}},
      {"a window's results are said while another is in front",
       st("等待扫码...", kLogin),
       {act("front:11"), res("共 5 条评论", kComments), res("新私信", 0)},
       false,
       {"共 5 条评论", "新私信"}},
      {"a window's statuses wait while another is in front",
       res("新私信"),
       {act("front:11"), st("楼中楼: 第 1/1 页", kComments), st("已扫码,请在手机上确认", kLogin)},
       false,
       {"已扫码,请在手机上确认"}},
      {"a window come back to says its current status",
       res("新私信"),
       {act("front:22"), st("加载评论...", kComments), act("front:11"), st("第 2 页", kComments),
        st("等待扫码...", kLogin), act("front:22")},
       false,
       {"第 2 页"}},
      {"the window in front closing lets the others' statuses go",
       res("新私信"),
       {act("front:11"), st("第 2 页", kComments), act("close:11")},
       false,
       {"第 2 页"}},
      {"a window that goes takes its statuses held for it",
       res("新私信"),
       {act("front:11"), st("第 2 页", kComments), act("close:22"), act("close:11")},
       false,
       {}},
      {"a window that goes takes its texts",
       st("楼中楼: 第 1/1 页", kComments),
       {res("共 5 条回复", kComments), st("等待扫码...", kLogin), act("close:22")},
       true,
       {"等待扫码..."}},
      {"a key cuts and drops everything",
       res("共 5 条评论", kComments),
       {res("新私信"), chat("主播好厉害"), st("等待扫码...", kLogin), act("key")},
       true,
       {}},
      {"what is asked after a key is said",
       res("共 5 条评论", kComments),
       {act("key"), res("评论发表成功", kComments)},
       true,
       {"评论发表成功"}},
      {"a result cuts chatter and goes first",
       chat("弹幕一"),
       {chat("弹幕二"), res("共 5 条评论", kComments)},
       true,
       {"共 5 条评论", "弹幕二"}},
      {"a status of no window is not replaced by another",
       st("甲", 0),
       {st("乙", 0), st("丙", 0)},
       false,
       {"乙", "丙"}},
      {"chatter keeps its newest few",
       chat("弹幕 0"),
       {chat("弹幕 1"), chat("弹幕 2"), chat("弹幕 3"), chat("弹幕 4"), chat("弹幕 5")},
       false,
       {"弹幕 3", "弹幕 4", "弹幕 5"}},
      {"an interrupting text cuts everything and goes alone",
       res("共 5 条评论", kComments),
       {res("新私信"), chat("弹幕"), Ask{"弹幕朗读已开启", SpeechKind::interrupting, 0}},
       true,
       {"弹幕朗读已开启"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechSchedule q;
    Service s{q};
    q.ask(c.first.text, c.first.kind, c.first.source);
    s.send_one();
    ASSERT_EQ(s.said, std::vector<std::string>{c.first.text});
    for (const auto& a : c.then) {
      const std::string action = a.action;
      if (action.empty()) {
        q.ask(a.text, a.kind, a.source);
      } else if (action == "key") {
        q.key_pressed();
      } else {
        const SpeechSource source = std::stoul(action.substr(action.find(':') + 1));
        if (action.rfind("front:", 0) == 0) q.window_changed(source);
        if (action.rfind("close:", 0) == 0) q.window_closed(source);
        if (action.rfind("elsewhere:", 0) == 0) q.result_elsewhere(source);
      }
    }
    EXPECT_EQ(q.cancel_due(), c.first_cut);
    if (!c.first_cut) s.end_current();
    auto said = s.drain();
    said.erase(said.begin());
    EXPECT_EQ(said, c.heard_after);
    EXPECT_EQ(s.cancelled, c.first_cut ? std::vector<std::string>{c.first.text} : std::vector<std::string>{})
        << "only the first was cut, once";
  }
}

// The service's priorities: everything at "text", which the screen reader's
// speech cuts and which waits behind it; an interrupting text at "important"
// after a cut of everyone's speech. One text is in the service at a time.
TEST(SpeechSchedule, PrioritiesAndOneAtATime) {
  SpeechSchedule q;
  q.ask("弹幕", SpeechKind::chatter);
  q.ask("共 5 条评论", SpeechKind::result, kComments);
  auto first = q.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "共 5 条评论");
  EXPECT_EQ(first->priority, SpeechPriority::text);
  EXPECT_FALSE(first->cut_everyone);
  EXPECT_FALSE(q.next()) << "one in the service at a time";
  q.sent(7);
  EXPECT_FALSE(q.finished(8)) << "another message's end frees nothing";
  EXPECT_TRUE(q.finished(7));
  auto second = q.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->priority, SpeechPriority::text);
  q.sent(8);
  q.finished(8);
  q.ask("当前时间 1分05秒", SpeechKind::interrupting);
  auto third = q.next();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->priority, SpeechPriority::important);
  EXPECT_TRUE(third->cut_everyone);
}

// What the screen reader's speech cuts of ours: a status still current and
// a result are said again after it, chatter is gone; past the limit (fewer
// cuts while it is said than before it was heard) a status is dropped and a
// result goes where the reader's speech waits for it.
TEST(SpeechSchedule, WhatTheScreenReaderCutsIsSaidAgain) {
  struct Case {
    const char* name;
    SpeechKind kind;
    int cuts;
    bool heard;        // it had been heard in part when the reader cut it
    const char* then;  // "" or what happens before the cut: "newer", "key"
    std::vector<std::pair<std::string, SpeechPriority>> sent_after;
  };
  using Sent = std::vector<std::pair<std::string, SpeechPriority>>;
  const auto text = SpeechPriority::text;
  const auto past_limit = [&](int limit) {
    Sent v(limit - 1, {"甲", text});
    v.push_back({"甲", SpeechPriority::message});
    return v;
  };
  constexpr int kHeard = SpeechSchedule::kCutLimit;
  constexpr int kUnheard = SpeechSchedule::kUnheardCutLimit;
  const Case cases[] = {
      {"a status, once", SpeechKind::status, 1, true, "", {{"甲", text}}},
      {"a result, twice", SpeechKind::result, 2, true, "", {{"甲", text}, {"甲", text}}},
      {"chatter", SpeechKind::chatter, 1, true, "", {}},
      {"a status replaced before the cut", SpeechKind::status, 1, true, "newer", {{"乙", text}}},
      {"after a key", SpeechKind::result, 1, true, "key", {}},
      {"a status past the limit", SpeechKind::status, kHeard, true, "", Sent(kHeard - 1, {"甲", text})},
      {"a result past the limit", SpeechKind::result, kHeard, true, "", past_limit(kHeard)},
      {"a status cut as often before it was heard", SpeechKind::status, kHeard, false, "", Sent(kHeard, {"甲", text})},
      {"a status past the limit before it was heard", SpeechKind::status, kUnheard, false, "",
       Sent(kUnheard - 1, {"甲", text})},
      {"a result past the limit before it was heard", SpeechKind::result, kUnheard, false, "", past_limit(kUnheard)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechSchedule q;
    q.ask("甲", c.kind, kLogin);
    std::uint64_t id = 1;
    ASSERT_TRUE(q.next());
    q.sent(id);
    if (c.heard) q.heard_in_part(id);
    const std::string then = c.then;
    if (then == "newer") q.ask("乙", SpeechKind::status, kLogin);
    if (then == "key") q.key_pressed();
    if (q.cancel_due()) q.cancelled();
    // The reader cuts what it finds in the service, `cuts` times in all.
    std::vector<std::pair<std::string, SpeechPriority>> sent;
    EXPECT_EQ(q.finished(id, /*cut=*/true), then.empty());
    for (int i = 1; i < 40; ++i) {
      auto out = q.next();
      if (!out) break;
      sent.push_back({out->text, out->priority});
      q.sent(++id);
      if (c.heard) q.heard_in_part(id);
      q.finished(id, /*cut=*/out->text == "甲" && i < c.cuts);
    }
    EXPECT_EQ(sent, c.sent_after);
    EXPECT_FALSE(q.in_flight());
  }
}

// A refused text, a cut while it is sent, a lost service: nothing is left in
// the service, and what waits goes next.
TEST(SpeechSchedule, InFlightFollowsTheService) {
  struct Case {
    const char* name;
    bool refused;
    bool key_while_sending;
    bool lost;
    bool in_flight_after;
    bool cut_due;
  };
  const Case cases[] = {
      {"sent", false, false, false, true, false},
      {"refused", true, false, false, false, false},
      {"a key while it was sent", false, true, false, true, true},
      {"the service was lost", false, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechSchedule q;
    q.ask("甲", SpeechKind::result);
    ASSERT_TRUE(q.next());
    if (c.key_while_sending) q.key_pressed();
    q.sent(c.refused ? std::nullopt : std::optional<std::uint64_t>(5));
    if (c.lost) q.forget_in_flight();
    EXPECT_EQ(q.in_flight(), c.in_flight_after);
    EXPECT_EQ(q.cancel_due(), c.cut_due);
    q.ask("乙", SpeechKind::result);
    if (c.cut_due) q.cancelled();
    if (q.in_flight()) q.finished(5);
    auto next = q.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "乙");
  }
}

// Results are never dropped for chatter; past their own (generous) bound the
// oldest status goes before any result.
TEST(SpeechSchedule, ResultsSurviveChatterAndTheBoundTakesStatusesFirst) {
  SpeechSchedule q;
  q.ask("新私信", SpeechKind::result);
  for (int i = 0; i < 500; ++i) q.ask("弹幕 " + std::to_string(i), SpeechKind::chatter);
  q.ask("等待", SpeechKind::status, kLogin);
  for (std::size_t i = 1; i < SpeechSchedule::kWaitingLimit; ++i)
    q.ask("结果 " + std::to_string(i), SpeechKind::result);
  EXPECT_EQ(q.overflow_drops(), 1u);
  Service s{q};
  const auto said = s.drain();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said.front(), "新私信");
  EXPECT_EQ(std::count(said.begin(), said.end(), "等待"), 0) << "the status went for the bound";
  EXPECT_EQ(said.size(), SpeechSchedule::kWaitingLimit + SpeechSchedule::kChatterLimit);
  EXPECT_EQ(said.back(), "弹幕 499");
}

// A newer status in the place of one the reader cut is a state of its own:
// its cuts start afresh, and it is said again as often as any status.
TEST(SpeechSchedule, AReplacedStatusStartsAfresh) {
  SpeechSchedule q;
  std::uint64_t id = 0;
  // Sends what is due, and the reader cuts it once heard in part.
  auto cut_next = [&]() -> std::string {
    auto out = q.next();
    if (!out) return "";
    q.sent(++id);
    q.heard_in_part(id);
    q.finished(id, /*cut=*/true);
    return out->text;
  };
  q.ask("等待扫码...", SpeechKind::status, kLogin);
  for (int i = 0; i + 1 < SpeechSchedule::kCutLimit; ++i) ASSERT_EQ(cut_next(), "等待扫码...");
  // It waits to be said again, one cut short of its limit, when the newer
  // status takes its place.
  q.ask("已扫码,请在手机上确认", SpeechKind::status, kLogin);
  std::vector<std::string> sent;
  for (std::string t; !(t = cut_next()).empty();) sent.push_back(t);
  EXPECT_EQ(sent, std::vector<std::string>(SpeechSchedule::kCutLimit, "已扫码,请在手机上确认"));
}

// What the reader cut goes back within the bound too, which takes a status
// before any result.
TEST(SpeechSchedule, SayingACutTextAgainKeepsTheBound) {
  SpeechSchedule q;
  q.ask("共 5 条评论", SpeechKind::result, kComments);
  ASSERT_TRUE(q.next());
  q.sent(1);
  q.ask("等待扫码...", SpeechKind::status, kLogin);
  for (std::size_t i = 1; i < SpeechSchedule::kWaitingLimit; ++i)
    q.ask("结果 " + std::to_string(i), SpeechKind::result);
  ASSERT_EQ(q.waiting(), SpeechSchedule::kWaitingLimit);
  ASSERT_EQ(q.overflow_drops(), 0u);
  q.heard_in_part(1);
  q.finished(1, /*cut=*/true);
  EXPECT_EQ(q.waiting(), SpeechSchedule::kWaitingLimit);
  EXPECT_EQ(q.overflow_drops(), 1u);
  Service s{q};
  const auto said = s.drain();
  ASSERT_EQ(said.size(), SpeechSchedule::kWaitingLimit);
  EXPECT_EQ(said.front(), "共 5 条评论");
  EXPECT_EQ(std::count(said.begin(), said.end(), "等待扫码..."), 0);
}

// A text whose connection went as it was sent waits again in its place,
// once; chatter does not, nor what a key made stale meanwhile.
TEST(SpeechSchedule, ATextThatNeverReachedTheServiceWaitsAgainOnce) {
  struct Case {
    const char* name;
    SpeechKind kind;
    bool key;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"a status", SpeechKind::status, false, {"甲", "甲", "乙"}},
      {"a result", SpeechKind::result, false, {"甲", "甲", "乙"}},
      {"an interrupting text", SpeechKind::interrupting, false, {"甲", "甲", "乙"}},
      {"chatter", SpeechKind::chatter, false, {"甲", "乙"}},
      {"a result a key made stale", SpeechKind::result, true, {"甲"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechSchedule q;
    q.ask("甲", c.kind, kLogin);
    std::vector<std::string> sent;
    auto out = q.next();
    ASSERT_TRUE(out);
    sent.push_back(out->text);
    if (c.key) {
      q.key_pressed();
    } else {
      q.ask("乙", SpeechKind::result);
    }
    for (int i = 0; i < 5; ++i) {
      q.unsent();
      EXPECT_FALSE(q.in_flight());
      out = q.next();
      if (!out) break;
      sent.push_back(out->text);
      if (out->text == "乙") break;
    }
    EXPECT_EQ(sent, c.sent);
  }
}
