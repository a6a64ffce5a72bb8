/*
 * Pins how typed text is sorted into a bvid, an aid, a short link or nothing, where nothing means
 * the text is an ordinary keyword. A table drives the parser, and two smaller tests cover the
 * steps around it: turning av digits into a number and recognising the short link hosts.
 */
#include <gtest/gtest.h>

#include "lists/video_link.h"

namespace vorlent::lists {
namespace {

// When type is null the row expects no match, and value is not read.
struct Case {
  const char* text;
  const char* type;  // nullptr: not a video
  const char* value;
};

TEST(VideoLink, RecognisesIdsAndShortLinksAnywhereInTheText) {
  // Ids match in either letter case and keep the case typed, while the host must be lower case. A
  // short link ends at the first character that cannot belong to its code, such as a space, ] or
  // 】.
  const Case cases[] = {
      {"BV1xx411c7XZ", "bvid", "BV1xx411c7XZ"},
      {"  BV1xx411c7XZ \n", "bvid", "BV1xx411c7XZ"},
      {"https://www.bilibili.com/video/BV1xx411c7XZ?p=2", "bvid", "BV1xx411c7XZ"},
      {"bv1abcDEF", "bvid", "bv1abcDEF"},
      {"看看 BV1xx411c7XZ 这个", "bvid", "BV1xx411c7XZ"},
      {"obvious", "bvid", "bvious"},  // not bound to word edges
      {"av12345678", "aid", "12345678"},
      {"https://www.bilibili.com/video/av12345678/", "aid", "12345678"},
      {"AV1", "aid", "1"},
      {"av", nullptr, nullptr},
      {"avx12", nullptr, nullptr},
      {"https://b23.tv/xYz123", "short_url", "https://b23.tv/xYz123"},
      {"http://b23.tv/xYz123", "short_url", "http://b23.tv/xYz123"},
      {"https://bili2233.cn/Qq9", "short_url", "https://bili2233.cn/Qq9"},
      {"http://bili2233.cn/Qq9", "short_url", "http://bili2233.cn/Qq9"},
      {"【某个视频-哔哩哔哩】 https://b23.tv/Wq1xYz", "short_url", "https://b23.tv/Wq1xYz"},
      {"【标题】https://b23.tv/Wq1xYz】后面", "short_url", "https://b23.tv/Wq1xYz"},
      {"[https://bili2233.cn/Qq9]", "short_url", "https://bili2233.cn/Qq9"},
      {"https://b23.tv/Wq1 more words", "short_url", "https://b23.tv/Wq1"},
      // The id patterns are tried first, even inside a short link.
      {"https://b23.tv/BV1abc", "bvid", "BV1abc"},
      {"https://b23.tv/xav99", "aid", "99"},
      // Without a scheme, with another host, or with no code: a keyword.
      {"b23.tv/Wq1xYz", nullptr, nullptr},
      {"bili2233.cn/Qq9", nullptr, nullptr},
      {"https://B23.TV/Wq1xYz", nullptr, nullptr},
      {"https://b23.tv/", nullptr, nullptr},
      {"https://b23.tv.example.com/Wq1", nullptr, nullptr},
      {"ftp://b23.tv/Wq1", nullptr, nullptr},
      {"https://example.com/Wq1", nullptr, nullptr},
      {"猫咪 合集", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto got = parse_video_url_or_id(c.text);
    if (!c.type) {
      EXPECT_FALSE(got.has_value()) << c.text << " -> " << (got ? got->type + " " + got->value : "");
      continue;
    }
    // Must be an ASSERT, since the lines below read through got.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->type, c.type) << c.text;
    EXPECT_EQ(got->value, c.value) << c.text;
  }
}

TEST(VideoLink, AvDigitsBecomeA64BitIdOrNothing) {
  EXPECT_EQ(aid_number("12345678"), 12345678);
  EXPECT_EQ(aid_number("9223372036854775807"), INT64_MAX);
  // One above INT64_MAX is refused rather than wrapped to a negative id.
  EXPECT_FALSE(aid_number("9223372036854775808"));
  EXPECT_FALSE(aid_number("0"));
  EXPECT_FALSE(aid_number(""));
}

TEST(VideoLink, OnlyTheTwoShortLinkHosts) {
  EXPECT_TRUE(is_short_link_host("b23.tv"));
  EXPECT_TRUE(is_short_link_host("bili2233.cn"));
  EXPECT_FALSE(is_short_link_host("www.bilibili.com"));
  // The whole host has to match; beginning with a known one is not enough.
  EXPECT_FALSE(is_short_link_host("b23.tv.example.com"));
}

}  // namespace
}  // namespace vorlent::lists
