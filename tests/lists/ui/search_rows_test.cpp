/*
 * Checks how raw service JSON becomes list rows. Search replies pass through search_page, for
 * videos and for users, and a single video's info passes through video_direct_row. The functions
 * are called directly with inline JSON or a stored sample, so no window is opened. Each row is
 * checked on two sides: its item, which holds the data, and its cells, which hold the column text.
 */
#include <gtest/gtest.h>

#include "lists/text_rules.h"
#include "lists/ui/search.h"
#include "lists/ui/video_direct.h"
#include "support/fake_service.h"

namespace vorlent::lists {
namespace {
using namespace vorlent::testing;

using service::Json;

TEST(SearchRows, VideoResultsAreDecodedStrippedAndDatedOnly) {
  // Four entries give two rows: the one with pubdate 0 and the plain string are dropped. The first
  // entry carries bvids and uname, which stand in for bvid and author.
  Json data = {{"page", 1},
               {"numResults", 65},
               {"result",
                {{{"title", "&lt;em class=&quot;keyword&quot;&gt;猫&lt;/em&gt;咪 &amp; 狗"},
                  {"bvids", "BV1a"},
                  {"uname", "作者"},
                  {"pubdate", 1588407050},
                  {"duration", "4:18"}},
                 {{"title", "无日期"}, {"bvid", "BV1b"}, {"pubdate", 0}},
                 "not an object",
                 {{"title", "<em class=\"keyword\">猫</em>"}, {"bvid", "BV1c"}, {"author", "A"},
                  {"pubdate", 1588407050}, {"duration", 0}}}}};
  ListPage page = search_page(data, "video");
  ASSERT_EQ(page.rows.size(), 2u);
  const auto& first = page.rows[0];
  // The tags arrive escaped, so entities have to be decoded before tags are stripped.
  EXPECT_EQ(first.item["title"], "猫咪 & 狗");
  EXPECT_EQ(first.item["bvid"], "BV1a");
  EXPECT_EQ(first.item["author"], "作者");
  // "4:18" becomes 4 * 60 + 18 = 258 seconds in the item, while the cell shows it as text.
  EXPECT_EQ(first.item["duration"], 258);
  EXPECT_EQ(first.item["type"], "video");
  EXPECT_EQ(first.cells[3], "4:18");
  // Checking the length alone keeps the test independent of the local time zone.
  EXPECT_EQ(first.cells[2].size(), 10u);
  EXPECT_EQ(page.rows[1].item["title"], "猫");
  EXPECT_EQ(page.rows[1].cells[3], "-");
  // The real reply's count when page.count is absent.
  EXPECT_EQ(page.info["count"], 65);
  Json with_count = {{"page", {{"count", 31}}}, {"numResults", 65}};
  EXPECT_EQ(search_page(with_count, "video").info["count"], 31);
}

TEST(SearchRows, UserResultsReadFansAndVideosWithTheirFallbacks) {
  Json item = sample_json("api.bilibili.com/x/web-interface/wbi/search/type.bili_user.item.json");
  Json data = {{"result",
                {item,
                 {{"uname", "零粉"}, {"fans", 0}, {"fans_num", 9}, {"video_num", 4}, {"mid", 5}},
                 {{"uname", "&lt;b&gt;旧&lt;/b&gt;"}, {"fans_num", 7}}}}};
  // A fans value of 0 wins over fans_num 9; the last entry has no fans, so its fans_num 7 is used.
  ListPage page = search_page(data, "bili_user");
  ASSERT_EQ(page.rows.size(), 3u);
  EXPECT_EQ(page.rows[0].item["desc"], "陈睿：粉丝：1561640：视频：5个");
  EXPECT_EQ(page.rows[0].item["mid"], "208259");
  EXPECT_EQ(page.rows[0].item["type"], "user");
  EXPECT_EQ(page.rows[0].cells, (std::vector<std::string>{"陈睿：粉丝：1561640：视频：5个", "", "", ""}));
  EXPECT_EQ(page.rows[1].item["desc"], "零粉：粉丝：0：视频：4个");
  EXPECT_EQ(page.rows[2].item["desc"], "旧：粉丝：7：视频：0个");
  EXPECT_EQ(page.rows[2].item["mid"], "");
  EXPECT_EQ(page.info["count"], 0);
}

TEST(SearchRows, OneVideoRowFallsBackToTheIdAskedFor) {
  Json info = {{"title", "A &amp; B"}, {"owner", {{"name", "UP"}}}, {"duration", 0}, {"pubdate", 0}};
  ListRow row = video_direct_row(info, std::nullopt, 170001);
  EXPECT_EQ(row.item["title"], "A & B");
  EXPECT_EQ(row.item["aid"], "170001");
  EXPECT_EQ(row.item["bvid"], "");
  EXPECT_EQ(row.item["owner"], "UP");
  EXPECT_EQ(row.cells, (std::vector<std::string>{"A & B", "UP", "", "0:00"}));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the aid must stay an integer
  // until it is text.
  Json full = {{"title", "T"}, {"bvid", "BV1r"}, {"aid", 9007199254740993}, {"duration", 486}};
  ListRow r2 = video_direct_row(full, std::string("BV1x"), std::nullopt);
  EXPECT_EQ(r2.item["bvid"], "BV1r");
  EXPECT_EQ(r2.item["aid"], "9007199254740993");
  EXPECT_EQ(r2.cells[3], "8:06");
}

TEST(SearchRows, HtmlEntitiesDecodeNamedAndNumericReferencesOnly) {
  EXPECT_EQ(decode_html_entities("a&amp;b&lt;&gt;&quot;&#39;&#x4E2D;&apos;"), "a&b<>\"'中'");
  // D800 is a surrogate, not a character, so the reference stays as written.
  EXPECT_EQ(decode_html_entities("&unknown; & &#xD800; &#; &"), "&unknown; & &#xD800; &#; &");
}

}  // namespace
}  // namespace vorlent::lists
