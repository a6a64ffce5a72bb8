// The row text rules every list source shares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "lists/text_rules.h"

using vorlent::service::Json;
namespace lists = vorlent::lists;

namespace {

// Dates are local: the cases below run in a fixed zone.
struct FixedZone {
  // tzset makes the C library take up the new TZ value. Nothing puts the old zone back, so it
  // stays in force for later tests in the process.
  FixedZone() {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
};

}  // namespace

// Numbers are truncated (12.7 gives 12) and colon forms are summed: "1:02:03" is 3600 + 120 + 3 =
// 3723. One bad part spoils the whole text, so "3:x" is 0 and not 180. Other JSON types, true
// included, also give 0.
TEST(ListTextRules, DurationNormalisation) {
  const std::pair<Json, std::int64_t> cases[] = {
      {3725, 3725},     {12.7, 12},      {Json(), 0},       {"", 0},
      {0, 0},           {"3:05", 185},   {"1:02:03", 3723}, {"a:b", 0},
      {"3:x", 0},       {"185", 185},    {"abc", 0},        {"12s", 0},
      {Json::array(), 0}, {true, 0},
  };
  for (const auto& [raw, seconds] : cases)
    EXPECT_EQ(lists::normalize_duration(raw), seconds) << raw.dump();
}

// Minutes do not roll over into hours: 3725 is 62 * 60 + 5, so "62:05". The JSON form normalises
// first, so "a:b" becomes 0 and then "-".
TEST(ListTextRules, DurationText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "-"}, {-1, "-"}, {5, "0:05"}, {185, "3:05"}, {3725, "62:05"}, {36000, "600:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(lists::duration_text(seconds), text) << seconds;
  EXPECT_EQ(lists::duration_text(Json("3:05")), "3:05");
  EXPECT_EQ(lists::duration_text(Json("a:b")), "-");
}

TEST(ListTextRules, Dates) {
  FixedZone zone;
  EXPECT_EQ(lists::date_text(0), "-");
  EXPECT_EQ(lists::date_text(-1), "-");
  // The floor itself still counts as no date; a time has to lie above it.
  EXPECT_EQ(lists::date_text(lists::kHomeDateFloor), "-");
  EXPECT_EQ(lists::date_text(1715946937), "2024-05-17");
  // Below the home feed's floor, but a real date for the restored search list.
  EXPECT_EQ(lists::date_text(1000000000), "-");
  EXPECT_EQ(lists::date_text(1000000000, 0), "2001-09-09");
  // This time is 11:55 UTC, so 19:55 proves that the fixed zone is used.
  EXPECT_EQ(lists::date_time_text(1715946937), "2024-05-17 19:55");
  EXPECT_EQ(lists::date_time_text(0), "-");
  EXPECT_EQ(lists::local_time_text(0, "%Y-%m-%d", "未知"), "未知");
}

TEST(ListTextRules, CutsCountCodePoints) {
  std::string title;
  for (int i = 0; i < 60; ++i) title += i % 2 ? "视" : "频";
  ASSERT_EQ(title.size(), 180u);
  EXPECT_EQ(lists::code_point_count(title), 60u);
  std::string cut = lists::cut_code_points(title, 50);
  EXPECT_EQ(lists::code_point_count(cut), 50u);
  EXPECT_EQ(cut.size(), 150u);
  // The dots come on top of the limit, and a text of exactly the limit is returned whole.
  EXPECT_EQ(lists::shorten(title, 50), cut + "...");
  EXPECT_EQ(lists::shorten(title, 60), title);
  EXPECT_EQ(lists::cut_code_points("ab😀cd", 3), "ab😀");
  // A stray byte counts as one and is never glued to its neighbour.
  EXPECT_EQ(lists::code_point_count("a\xE8" "b"), 3u);
  EXPECT_EQ(lists::cut_code_points("", 5), "");
}

// From 10000 up the count is divided by 10000 and rounded to one decimal: 1234567 is 123.4567,
// shown as 123.5.
TEST(ListTextRules, PlayCounts) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {9999, "9999"}, {10000, "1.0万"}, {12345, "1.2万"}, {1234567, "123.5万"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(lists::play_count_text(count), text) << count;
}

TEST(ListTextRules, StripTags) {
  EXPECT_EQ(lists::strip_tags("<em class=\"keyword\">原神</em>攻略"), "原神攻略");
  // A tag broken across lines is not recognised and stays in the text.
  EXPECT_EQ(lists::strip_tags("<a\nb>kept"), "<a\nb>kept");
}
