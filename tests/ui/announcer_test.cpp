// The rules by which status texts become speech, step by step on a clock
// the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/announcer.h"

using vorlent::ui::Announcer;
using vorlent::ui::Heard;

namespace {

struct Step {
  double at;  // seconds after the start
  bool new_event;
  Heard kind;
  const char* text;
  bool said;
  const char* why;
};

// Each step on the announcer at its time: said or not, as the step expects.
void walk(const std::vector<Step>& steps) {
  double now = 100;
  std::vector<std::string> said;
  Announcer a(nullptr, vorlent::ui::Clock{[&] { return now; }}, [&](const std::string& t, Heard kind) {
    // A carried result reaches the speech too, to make what waits stale; it
    // is not said.
    if (kind != Heard::Carried) said.push_back(t);
  });
  for (const auto& s : steps) {
    now = 100 + s.at;
    if (s.new_event) a.begin_event();
    const size_t before = said.size();
    EXPECT_EQ(a.announce(s.text, s.kind), s.said) << s.why;
    EXPECT_EQ(said.size(), before + (s.said ? 1 : 0)) << s.why;
  }
}

}  // namespace

TEST(Announcer, SaysResultsOnceAndProgressAtItsRate) {
  const double gap = Announcer::kProgressInterval;
  walk({
      {0, false, Heard::Progress, "加载中...", true, "the first progress"},
      {0.1, false, Heard::Result, "共 40 条评论", true, "a result at once"},
      {0.2, false, Heard::Result, "共 40 条评论", false, "the same again"},
      {0.3, false, Heard::Progress, "正在下载 1/2 - 甲 (5%)", false, "progress too soon after a result"},
      {0.3 + gap, false, Heard::Progress, "正在下载 1/2 - 甲 (60%)", true, "progress after the bound"},
      {0.4 + gap, false, Heard::Quiet, "已加载 60/80 条评论", false, "quiet"},
      {0.5 + 2 * gap, false, Heard::Progress, "正在下载 1/2 - 甲 (100%)", true, "the next after the bound"},
      {0.6 + 3 * gap, false, Heard::Progress, "正在下载 1/2 - 甲 (60%)", false, "a progress text already said"},
      {0.7 + 4 * gap, false, Heard::Progress, "100%", false, "a bare number"},
      {0.7 + 4 * gap, false, Heard::Result, "3/10", false, "a bare count"},
      {0.8 + 4 * gap, false, Heard::Result, "完成: 甲", true, "a result right after progress"},
      {0.9 + 5 * gap, false, Heard::Progress, "正在下载 1/2 - 甲 (60%)", true, "a result starts the memory anew"},
      {1.0 + 5 * gap, false, Heard::Result, "", false, "nothing"},
  });
}

// A result is said once per event: the same text from the next event is
// news; from the same event (a redraw, a second set) it is not.
TEST(Announcer, TheSameResultOfANewEventIsSaidAgain) {
  const double gap = Announcer::kProgressInterval;
  const char* failed = "发表评论失败: HTTP 412";
  walk({
      {0, true, Heard::Result, failed, true, "the first failure"},
      {0.1, false, Heard::Result, failed, false, "the same step sets it again"},
      {0.2, true, Heard::Result, failed, true, "the second press fails the same way"},
      {0.3, false, Heard::Result, failed, false, "a redraw of it"},
      {0.4, true, Heard::Progress, failed, false, "the same text as progress is no result"},
      {0.5 + gap, true, Heard::Progress, "加载中...", true, "a reload's progress"},
      {0.6 + gap, false, Heard::Result, failed, true, "its failure, after the progress"},
      {0.7 + gap, true, Heard::Progress, "加载中...", false, "progress keeps its own rate"},
      {0.8 + gap, false, Heard::Result, "共 5 条评论", true, "a different result"},
      {0.9 + gap, true, Heard::Quiet, "共 5 条评论", false, "a quiet status stays quiet"},
      {1.0 + gap, false, Heard::Result, "共 5 条评论", true, "the event begun is still new"},
  });
}

// A result that a box, the title or the focused control carries is shown
// only, and counts as said: progress waits after it as after a said result.
TEST(Announcer, ACarriedResultIsShownNotSaid) {
  const double gap = Announcer::kProgressInterval;
  walk({
      {0, true, Heard::Progress, "正在下载...", true, "progress"},
      {gap - 1, true, Heard::Carried, "下载完成!", false, "the box says it"},
      {gap + 1, false, Heard::Progress, "正在合并音视频...", false, "progress soon after it"},
      {gap + 2, false, Heard::Result, "下载完成!", false, "the same again is no news"},
      {gap + 3, true, Heard::Result, "下载完成!", true, "a new event's result is said"},
      {gap + 4, true, Heard::Carried, "下载完成!", false, "nor a new event's, when carried"},
  });
}

// A window's text with its detail in place; without a place, the text as it
// is.
TEST(StatusText, TheDetailGoesInItsPlace) {
  using vorlent::ui::StatusText;
  EXPECT_EQ((StatusText{"共 {} 条消息", Heard::Result}).with("2"), "共 2 条消息");
  EXPECT_EQ((StatusText{"加载失败: {}", Heard::Result}).with("HTTP 412"), "加载失败: HTTP 412");
  EXPECT_EQ((StatusText{"{}", Heard::Progress}).with("正在合并音视频..."), "正在合并音视频...");
  EXPECT_EQ((StatusText{"加载中...", Heard::Progress}).with(), "加载中...");
  EXPECT_EQ((StatusText{"加载中...", Heard::Progress}).with("x"), "加载中...");
}
