// Page links of rows and what the user is told.
#include <gtest/gtest.h>

#include "social/row_links.h"

using vorlent::service::Json;
using vorlent::social::row_link;

// The second argument of row_link picks the action, true for copying and false for opening. Both
// must give the same link and differ only in the status text.
TEST(RowLinks, KindAndIdsGiveLinkAndStatus) {
  struct Case {
    const char* name;
    Json row;
    std::string url, copy_status, open_status;
  };
  // The order of the ids matters: bvid wins over aid, and av_id over aid, whether they come as
  // numbers or text. A dynamic uses the video it carries or else its own id, and its copy status
  // leaves the link out.
  const std::vector<Case> cases = {
      {"video by bvid", {{"bvid", "BV1xx411c7mD"}, {"aid", 2}}, "https://www.bilibili.com/video/BV1xx411c7mD",
       "已复制: https://www.bilibili.com/video/BV1xx411c7mD",
       "已在浏览器打开: https://www.bilibili.com/video/BV1xx411c7mD"},
      {"aid only", {{"aid", 170001}}, "https://www.bilibili.com/video/av170001",
       "已复制: https://www.bilibili.com/video/av170001", "已在浏览器打开: https://www.bilibili.com/video/av170001"},
      {"av_id first, as text", {{"av_id", "114375683741573"}, {"aid", 5}},
       "https://www.bilibili.com/video/av114375683741573", "已复制: https://www.bilibili.com/video/av114375683741573",
       "已在浏览器打开: https://www.bilibili.com/video/av114375683741573"},
      {"dynamic through its video", {{"type", "dynamic"}, {"video_info", {{"aid", "112981396619958"}}}},
       "https://www.bilibili.com/video/av112981396619958", "动态地址已复制",
       "已在浏览器打开动态: https://www.bilibili.com/video/av112981396619958"},
      {"dynamic by id", {{"type", "dynamic"}, {"dynamic_id", "930000000000000001"}},
       "https://t.bilibili.com/930000000000000001", "动态地址已复制",
       "已在浏览器打开动态: https://t.bilibili.com/930000000000000001"},
  };
  for (const auto& c : cases) {
    auto copy = row_link(c.row, true);
    // A failed assertion leaves the whole test, so the cases after it don't run; the name says
    // which one stopped it.
    ASSERT_TRUE(copy.ok()) << c.name;
    EXPECT_EQ(copy.url, c.url) << c.name;
    EXPECT_EQ(copy.status, c.copy_status) << c.name;
    auto open = row_link(c.row, false);
    EXPECT_EQ(open.url, c.url) << c.name;
    EXPECT_EQ(open.status, c.open_status) << c.name;
  }
}

// Two outcomes are kept apart. A dynamic with no id at all gets a hint whose wording depends on
// the action, while an id that is present but malformed gets the error box, with one wording for
// both actions, even on a dynamic.
TEST(RowLinks, RowsWithoutAUsableIdGiveTheirBox) {
  struct Case {
    const char* name;
    Json row;
    std::string copy_box, open_box, title;
    bool error;
  };
  // Ids become part of the link's path, so slashes, dots or other stray characters would name a
  // different page. A bvid must also have the full length: BV1feed11 has 9 characters where
  // BV1xx411c7mD has 12.
  const std::vector<Case> cases = {
      {"dynamic with nothing", {{"type", "dynamic"}}, "该动态没有可复制的链接地址", "该动态没有可打开的链接地址",
       "提示", false},
      {"video with nothing", {{"title", "x"}}, "无法获取视频地址", "无法获取视频地址", "错误", true},
      {"malformed bvid", {{"bvid", "BV1/../../x"}}, "无法获取视频地址", "无法获取视频地址", "错误", true},
      {"bvid of the wrong length", {{"bvid", "BV1feed11"}}, "无法获取视频地址", "无法获取视频地址", "错误", true},
      {"aid that is no number", {{"aid", "12; rm"}}, "无法获取视频地址", "无法获取视频地址", "错误", true},
      {"negative aid", {{"aid", -4}}, "无法获取视频地址", "无法获取视频地址", "错误", true},
      {"dynamic id that is no number", {{"type", "dynamic"}, {"dynamic_id", "1/../2"}}, "无法获取视频地址",
       "无法获取视频地址", "错误", true},
  };
  for (const auto& c : cases) {
    auto copy = row_link(c.row, true);
    EXPECT_FALSE(copy.ok()) << c.name;
    EXPECT_EQ(copy.box, c.copy_box) << c.name;
    EXPECT_EQ(copy.box_title, c.title) << c.name;
    EXPECT_EQ(copy.box_is_error, c.error) << c.name;
    EXPECT_EQ(row_link(c.row, false).box, c.open_box) << c.name;
  }
}

// There is no box here: an unusable id gives an empty string, which the caller has to check for.
// Digits may come as a number or as text, but a fraction, a null or trailing characters are
// refused.
TEST(RowLinks, LiveRoomLinkOnlyFromADecimalId) {
  EXPECT_EQ(vorlent::social::live_room_link(Json(21452505)), "https://live.bilibili.com/21452505");
  EXPECT_EQ(vorlent::social::live_room_link(Json("6")), "https://live.bilibili.com/6");
  EXPECT_EQ(vorlent::social::live_room_link(Json("6?x=1")), "");
  EXPECT_EQ(vorlent::social::live_room_link(Json(1.5)), "");
  EXPECT_EQ(vorlent::social::live_room_link(Json()), "");
}
