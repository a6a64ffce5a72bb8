// The time jump's text form, both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "playback/player_time.h"

using namespace vorlent::playback;

TEST(PlayerTime, ParseTable) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1:90", 150000},      {"04:30", 270000}, {"1:23:45", 5025000}, {"90", 90000},
      {"  90\t", 90000},     {"0", 0},          {"0:00:00", 0},       {"100:00", 6000000},
      {"1:2:3:4", std::nullopt}, {"ab", std::nullopt},   {"1.5", std::nullopt},
      {"", std::nullopt},    {"   ", std::nullopt},      {"-5", std::nullopt},
      {"+5", std::nullopt},  {"1:-30", std::nullopt},    {"1:", std::nullopt},
      {":30", std::nullopt}, {"1::2", std::nullopt},     {"1:3a", std::nullopt},
      {"１２", std::nullopt},  // full-width digits
      {"99999999999999999999", std::nullopt},
      {"9223372036854775:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_string(c.text), c.ms) << '"' << c.text << '"';
}

TEST(PlayerTime, FormatTable) {
  struct Case {
    double ms;
    const char* text;
  } cases[] = {
      {0, "00:00"},
      {999, "00:00"},
      {59999, "00:59"},
      {90000, "01:30"},
      {270500, "04:30"},
      {3600000, "60:00"},
      {4530000, "75:30"},
      {6000000000.0, "100000:00"},
      {-1, "00:00"},
      {-90000, "00:00"},
      {std::nan(""), "00:00"},
      {std::numeric_limits<double>::infinity(), "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time(c.ms), c.text) << c.ms;
}
