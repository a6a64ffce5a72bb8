// The rows of the account's own lists, built from the real sample replies.
#include <gtest/gtest.h>

#include "lists/library_rows.h"
#include "support/fake_service.h"

using namespace vorlent;
using namespace vorlent::lists;
using vorlent::testing::sample_json;

namespace {
Json data_of(const char* path) { return sample_json(std::string("api.bilibili.com/x/") + path)["data"]; }
}  // namespace

// The expected flags follow the order of the sample's five entries, so a changed sample needs a
// changed array. An entry that is no video or episode must lack the "aid" key altogether, not
// carry a zero.
TEST(LibraryRows, HistoryCarriesVideoIdsOnlyOnVideosAndEpisodes) {
  BuiltRows b = history_rows(data_of("web-interface/history/cursor.json"));
  ASSERT_EQ(b.rows.size(), 5u);
  // article, live, archive, article-list, pgc
  const bool has_ids[] = {false, false, true, false, true};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.rows[i].item.contains("aid"), has_ids[i]);
  }
  EXPECT_EQ(b.rows[2].item["aid"], 883617049);
  EXPECT_EQ(b.rows[2].item["bvid"], "BV1sK4y147ob");
  EXPECT_EQ(b.rows[2].cells[3], "1:31");
  EXPECT_EQ(b.rows[0].cells[3], "-");
}

// The sample's list gives two dated entries; the one pushed here has no date. It is left out of
// the rows (2) but stays in received (3). The total of 25 is read from the reply, not derived from
// the list's length.
TEST(LibraryRows, ToviewHidesUndatedEntriesButCountsThem) {
  Json reply = data_of("v2/history/toview.json");
  reply["list"].push_back({{"title", "无日期"}, {"bvid", "BV1x"}, {"aid", 3}});
  BuiltRows b = toview_rows(toview_entries(reply));
  EXPECT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.received, 3);
  EXPECT_EQ(b.rows[0].cells[1], "山新");
  EXPECT_EQ(b.rows[0].cells[3], "3:38");
  EXPECT_EQ(toview_total(reply), 25);
}

// The result is an index into rows. A row may hold its number under "aid" or "av_id", so {"", 3}
// reaches the third row. An empty bvid or a zero aid in the query matches nothing: otherwise {"",
// 3} would stop at the second row, whose bvid is empty too, and {"", 0} would find a row.
TEST(LibraryRows, StaleRemovalFindsTheVideoByItsIds) {
  std::vector<Json> rows{{{"bvid", "BV1a"}, {"aid", 1}}, {{"bvid", ""}, {"aid", 2}}, {{"bvid", "BV1c"}, {"av_id", 3}}};
  EXPECT_EQ(find_video_row(rows, {"BV1c", 0}), 2u);
  EXPECT_EQ(find_video_row(rows, {"", 2}), 1u);
  EXPECT_EQ(find_video_row(rows, {"", 3}), 2u);
  EXPECT_FALSE(find_video_row(rows, {"BV1z", 9}));
  EXPECT_FALSE(find_video_row(rows, {"", 0}));
}

TEST(LibraryRows, CoinsAndLikes) {
  Json coins = sample_json("api.bilibili.com/x/space/coin/video.json")["data"];
  // A coin record without its count is shown as one coin. Erasing the field leaves the record in
  // the array, so the total below is unchanged.
  coins[0].erase("coins");
  BuiltRows c = record_rows(coins, RecordKind::Coins);
  ASSERT_FALSE(c.rows.empty());
  EXPECT_EQ(c.rows[0].cells[2], "1币");
  // Here "data" is itself the array of records, so its size serves as the total.
  EXPECT_EQ(c.total, static_cast<std::int64_t>(coins.size()));
  BuiltRows l = record_rows(data_of("space/like/video.json"), RecordKind::Likes);
  ASSERT_FALSE(l.rows.empty());
  EXPECT_EQ(l.rows[0].cells[2], "");
  EXPECT_EQ(l.total, l.received);  // no count in the reply: the records received
}

TEST(LibraryRows, FoldersAndTheirPages) {
  BuiltRows f = folder_rows(data_of("v3/fav/folder/created/list-all.json"));
  ASSERT_EQ(f.rows.size(), 5u);
  EXPECT_EQ(f.rows[0].item["fid"], 44233921);  // the id, not the short fid
  EXPECT_EQ(f.rows[0].cells, (std::vector<std::string>{"默认收藏夹", "85", "公开", ""}));
  EXPECT_EQ(f.rows[1].cells[2], "私密");

  Json page = data_of("v3/fav/resource/list.json");
  // The same two durations go through both page builders, which differ on zero: 65 gives "01:05"
  // in both, while 0 gives "00:00" on the first page and an empty cell on later ones.
  page["medias"][0]["duration"] = 65;
  page["medias"][1]["duration"] = 0;
  BuiltRows first = folder_first_page(page);
  EXPECT_EQ(first.total, 28);
  EXPECT_EQ(first.rows[0].cells[3], "01:05");
  EXPECT_EQ(first.rows[1].cells[3], "00:00");
  // The third row stands for one already on screen. Leaving it out makes four rows, and since it
  // comes after the two edited entries, these keep indexes 0 and 1 in the later page.
  std::vector<Json> listed{first.rows[2].item};
  BuiltRows later = folder_later_page(page, listed);
  EXPECT_EQ(later.rows.size(), 4u);  // the listed one is not added again
  EXPECT_EQ(later.rows[0].cells[3], "01:05");
  EXPECT_EQ(later.rows[1].cells[3], "");
}

TEST(LibraryRows, BangumiAndArticles) {
  Json follow = data_of("space/bangumi/follow/list.json");
  // A season without a rating gets an empty cell, not a zero score.
  follow["list"][1].erase("rating");
  BuiltRows b = bangumi_rows(follow);
  EXPECT_EQ(b.rows[0].cells[3], "9.8分");
  EXPECT_EQ(b.rows[1].cells[3], "");
  EXPECT_EQ(b.total, 25);
  EXPECT_EQ(bangumi_type_name(1), "番剧");
  EpisodeChoice e = episode_choice({{"id", 7}, {"cid", 8}, {"long_title", "长"}}, "季");
  EXPECT_EQ(e.ep_id, 7);
  EXPECT_EQ(e.title, "季 - 长");

  Json articles = data_of("space/article.json");
  articles["articles"][0].erase("author");
  BuiltRows a = article_rows(articles);
  EXPECT_EQ(a.rows[0].cells[1], "未知作者");
  EXPECT_EQ(a.total, 1563);
  EXPECT_EQ(article_page_url(a.rows[0].item["cvid"]), "https://www.bilibili.com/read/cv18989884");
  // The id becomes part of the page address, so zero, negative numbers, null and text that is not
  // a plain number give no address at all.
  for (const Json& bad : {Json(0), Json(-5), Json("12a"), Json("../x"), Json(nullptr)})
    EXPECT_FALSE(article_page_url(bad)) << bad.dump();
}

TEST(LibraryRows, DynamicSummaries) {
  std::string text120, desc200;
  for (int i = 0; i < 120; ++i) text120 += "字";
  for (int i = 0; i < 200; ++i) desc200 += "文";
  // Builds the smallest dynamic the row code accepts. Without a desc the "module_desc" key is left
  // out entirely, rather than set to null.
  auto item = [](Json dyn, Json desc = nullptr) {
    Json modules = {{"module_author", {{"name", "作者"}, {"mid", 1}, {"pub_ts", 0}}}, {"module_dynamic", dyn}};
    if (!desc.is_null()) modules["module_desc"] = {{"text", desc}};
    return Json{{"id_str", "1"}, {"modules", modules}};
  };
  // The 120-character summary is cut to 100, then come the dots, and the picture note is added
  // after the cut so that it is never cut off itself.
  Json opus = item({{"major", {{"type", "MAJOR_TYPE_OPUS"},
                               {"opus", {{"summary", {{"text", text120}}}, {"pics", Json::array({1, 2, 3})}}}}}});
  std::string first100;
  for (int i = 0; i < 100; ++i) first100 += "字";
  EXPECT_EQ(dynamic_first_row(opus).item["title"], "作者: " + first100 + "... [图片×3]");
  EXPECT_EQ(dynamic_first_row(item({{"major", {{"type", "MAJOR_TYPE_FORWARD"}}}})).item["title"], "作者: [转发动态]");
  // A major type with no text of its own leaves just the author prefix.
  EXPECT_EQ(dynamic_first_row(item({{"major", {{"type", "MAJOR_TYPE_LIVE"}}}})).item["title"], "作者: ");
  // A module description is cut at 150 characters, not 100. substr counts bytes and this character
  // takes three in UTF-8, hence 150 * 3.
  EXPECT_EQ(dynamic_first_row(item(Json::object(), desc200)).item["title"],
            "作者: " + desc200.substr(0, 150 * 3) + "...");

  BuiltRows feed = dynamic_first_page(sample_json("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json")["data"]);
  ASSERT_EQ(feed.rows.size(), 3u);
  EXPECT_EQ(feed.rows[0].item["video_info"]["aid"], 112981396619958LL);  // a string in the reply
  EXPECT_EQ(feed.rows[0].item["title"], "青岛LUCIFER: [视频] 老板娘今天是可爱鬼呀！");
  EXPECT_NE(feed.rows[2].item["title"].get<std::string>().find("#碧蓝航线#"), std::string::npos);

  // With no last item to take an id from, the offset is empty even though has_more is true.
  DynamicPage empty = dynamic_later_page({{"items", Json::array()}, {"has_more", true}});
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.next_offset, "");
  // Only an empty page ends the feed: the cursor is the last item's id even
  // when the reply says nothing follows.
  EXPECT_EQ(dynamic_later_page({{"items", {item(Json::object())}}, {"has_more", false}, {"offset", "9"}}).next_offset,
            "1");
  // A dynamic without text still gets a fixed word in its first cell.
  EXPECT_EQ(dynamic_later_page({{"items", {item(Json::object())}}}).rows[0].cells[0], "动态");
}
