// Durations as the service writes them, last_showlist, BV ids in URIs, the
// summary's minute texts and the random ids of the app requests.
#include <gtest/gtest.h>

#include <set>

#include "service/text_parsers.h"

using namespace vorlent::service;

TEST(DurationSeconds, TextsAndNumbers) {
  struct Case {
    Json raw;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"3:05", 185},   {"1:02:03", 3723}, {"12", 12},     {"abc", 0},    {nullptr, 0},
      {185, 185},      {12.9, 12},        {"3:x5", 0},    {"3:", 0},     {":05", 0},
      {"1:2:3:4", 0},  {"", 0},           {"-5", 0},      {" 3:05", 0},  {"00:59", 59},
      {"99999999999999999999", 0},        {Json::array(), 0},            {true, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_seconds(c.raw), c.seconds) << c.raw.dump();
}

TEST(LastShowlist, SkipsZeroIds) {
  EXPECT_EQ(last_showlist({0, 12, 0, 34}), "av_12,av_34");
  EXPECT_EQ(last_showlist({0, 0}), "");
  EXPECT_EQ(last_showlist({114375683741573}), "av_114375683741573");
}

TEST(BvidFromUri, OnlyVideoLinks) {
  EXPECT_EQ(bvid_from_uri("https://www.bilibili.com/video/BV1Dz42117GZ?p=1"), "BV1Dz42117GZ");
  EXPECT_EQ(bvid_from_uri("bilibili://video/411978753?cid=1"), "");
  EXPECT_EQ(bvid_from_uri("https://x/BVx/video/BV1ab"), "BVx");  // first BV in the URI
  EXPECT_EQ(bvid_from_uri("https://x/BV1ab"), "");
}

TEST(MinutesSecondsText, MinutesAreNotWrapped) {
  EXPECT_EQ(minutes_seconds_text(4505), "75:05");
  EXPECT_EQ(minutes_seconds_text(59), "00:59");
  EXPECT_EQ(minutes_seconds_text(3600), "60:00");
  EXPECT_EQ(minutes_seconds_text(125), "02:05");
  EXPECT_EQ(minutes_seconds_text(0), "00:00");
}

TEST(Utf8OrReplaced, KeepsValidTextAndReplacesBadBytes) {
  EXPECT_EQ(utf8_or_replaced("弹幕 ok"), "弹幕 ok");
  EXPECT_EQ(utf8_or_replaced(std::string("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_or_replaced(std::string("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(utf8_or_replaced(std::string("\xE5\xBC")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
}

TEST(RandomIds, ShapesOfTheAppIds) {
  Runtime rt = Runtime::real();
  std::string fp = random_hex(rt, 32);
  EXPECT_EQ(fp.size(), 32u);
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string uuid = random_uuid_hex(rt);
  ASSERT_EQ(uuid.size(), 32u);
  EXPECT_EQ(uuid[12], '4');
  EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos);
  std::string trace = app_trace_id(rt);
  ASSERT_EQ(trace.size(), 32u + 1 + 32 + 4);
  EXPECT_EQ(trace.substr(32, 1), ":");
  EXPECT_EQ(trace.substr(65), ":0:0");
  EXPECT_NE(trace.substr(0, 32), trace.substr(33, 32));
}
