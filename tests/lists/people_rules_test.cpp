// The dynamic texts, the video of a dynamic, the followed-feed rows and the
// category table: plain data, no display.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lists/category_table.h"
#include "lists/dynamic_rules.h"
#include "lists/text_rules.h"

using namespace vorlent;
using namespace vorlent::lists;
using service::Json;

namespace {

Json sample(const std::string& rel) {
  std::ifstream in(std::string(VORLENT_SAMPLES_DIR) + "/" + rel);
  std::stringstream ss;
  ss << in.rdbuf();
  return service::parse_json(ss.str());
}

// Passing nullptr as the type stores a JSON null, which the last fallback below relies on.
Json with_modules(Json modules, Json type = "DYNAMIC_TYPE_WORD") {
  return {{"type", type}, {"modules", std::move(modules)}};
}

}  // namespace

// The cases follow the order of precedence. The dynamic's own desc beats its major; within an
// archive an empty title gives way to the desc; then come the panels of module_more, where empty
// texts are passed over, and then a text found directly in a module of another name. With no text
// anywhere, the type is shown in brackets, or the fixed unknown label if the type is null or the
// item is no object.
TEST(DynamicText, EachRuleInOrder) {
  const std::string text51(51, 'a');
  struct Case {
    Json item;
    std::string want;
  } cases[] = {
      {with_modules({{"module_dynamic", {{"desc", {{"text", "描述"}}}, {"major", {{"type", "MAJOR_TYPE_ARTICLE"}, {"article", {{"title", "文章"}}}}}}}}), "描述"},
      {with_modules({{"module_dynamic", {{"desc", nullptr}, {"major", {{"type", "MAJOR_TYPE_ARCHIVE"}, {"archive", {{"title", ""}, {"desc", "简介"}}}}}}}}), "简介"},
      {with_modules({{"module_dynamic", {{"major", {{"type", "MAJOR_TYPE_DRAW"}, {"draw", {{"items", Json::array({1, 2, 3})}}}}}}}}), "[图片动态] 3张图片"},
      {with_modules({{"module_dynamic", {{"major", {{"type", "MAJOR_TYPE_OPUS"}, {"opus", {{"summary", {{"text", "图文"}}}}}}}}}}), "图文"},
      {with_modules({{"module_more", {{"panels", Json::array({{{"desc", {{"text", ""}}}}, {{"desc", {{"text", "面板"}}}}})}}}}), "面板"},
      {with_modules({{"module_x", {{"text", "模块"}}}}), "模块"},
      {with_modules({{"module_dynamic", {{"desc", {{"text", text51}}}}}}), std::string(50, 'a') + "..."},
      {with_modules(Json::object(), "DYNAMIC_TYPE_NONE"), "[DYNAMIC_TYPE_NONE]"},
      {with_modules(Json::object(), nullptr), "[未知动态]"},
      {Json("not an object"), "[未知动态]"},
  };
  for (const auto& c : cases) EXPECT_EQ(_parse_dynamic_text(c.item), c.want) << c.item.dump();
  // Cut by characters, never inside one.
  Json cjk = with_modules({{"module_dynamic", {{"desc", {{"text", std::string() + [] {
                                                            std::string s;
                                                            for (int i = 0; i < 51; ++i) s += "字";
                                                            return s;
                                                          }()}}}}}});
  // 50 characters are kept and the three dots count as one each, so 53. A cut by bytes would give
  // a different number here, since each character takes three bytes.
  EXPECT_EQ(code_point_count(_parse_dynamic_text(cjk)), 53u);
}

TEST(DynamicText, RealSpaceFeedFindsTextAndVideo) {
  Json items = sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/space.json")["data"]["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(_parse_dynamic_text(items[1]), "来自阿洛娜的权威");
  EXPECT_EQ(code_point_count(_parse_dynamic_text(items[0])), 53u);  // the opus summary, cut
  auto video = _extract_video_info(items[1]["modules"]);
  ASSERT_TRUE(video);
  EXPECT_EQ((*video)["bvid"], "BV1HUVnz7EX1");
  EXPECT_EQ((*video)["aid"], 114443295918557);
  // A dynamic without a video gives an empty result, not an object with blank ids.
  EXPECT_FALSE(_extract_video_info(items[0]["modules"]));
  auto row = user_dynamic_row(items[1], 2, "某人");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["dynamic_id"], "1062695803784527872");
  // The expected text comes from the same local-time function, so the check holds in whatever zone
  // the test runs.
  EXPECT_EQ((*row)["time_str"], local_time_text(1746266548, "%Y-%m-%d %H:%M", ""));
  EXPECT_FALSE(user_dynamic_row(Json{{"type", "X"}}, 1, "某人"));
}

// The link may sit in the module or in its desc, and a trailing slash or query is not part of the
// id. The missing half of the pair is filled in: aid is 0 when a link gives just the bvid, and
// bvid is "" when there is just an aid. 9007199254740993 is 2^53 + 1, which a double cannot hold,
// so passing through floating point would change it.
TEST(DynamicVideo, LinkFormsAndIds) {
  struct Case {
    Json modules;
    std::string bvid;
    std::int64_t aid;
  } found[] = {
      {{{"module_a", {{"jump_url", "//www.bilibili.com/video/BV1HUVnz7EX1"}}}}, "BV1HUVnz7EX1", 0},
      {{{"module_a", {{"jump_url", "//www.bilibili.com/video/BV1HUVnz7EX1/?p=2"}}}}, "BV1HUVnz7EX1", 0},
      {{{"module_a", {{"desc", {{"jump_url", "//www.bilibili.com/video/BV1ovLXzPEFq/"}}}}}}, "BV1ovLXzPEFq", 0},
      {{{"module_Video", {{"bvid", "BV1ovLXzPEFq"}, {"aid", "42"}}}}, "BV1ovLXzPEFq", 42},
      {{{"module_arc", {{"aid", 9007199254740993}}}}, "", 9007199254740993},
  };
  for (const auto& c : found) {
    auto v = _extract_video_info(c.modules);
    ASSERT_TRUE(v) << c.modules.dump();
    EXPECT_EQ((*v)["bvid"], c.bvid);
    EXPECT_EQ((*v)["aid"], c.aid);
  }
  // Nothing may be taken from a link without an id, a malformed id, a foreign host or an aid that
  // is not all digits. The ids accepted above have 12 characters; "BV1bad" has 6 and "BV0OIl00000"
  // has 11.
  Json none[] = {
      Json::object(),
      {{"module_a", {{"jump_url", "//www.bilibili.com/video/"}}}},
      {{"module_a", {{"jump_url", "//www.bilibili.com/video/BV1bad/"}}}},
      {{"module_a", {{"jump_url", "//evil.example/video/BV1HUVnz7EX1"}}}},
      {{"module_arc", {{"aid", "12x"}}}},
      {{"module_dynamic", {{"major", {{"archive", {{"aid", "1.5"}, {"bvid", "BV0OIl00000"}}}}}}}},
      Json("text"),
  };
  for (const auto& m : none) EXPECT_FALSE(_extract_video_info(m)) << m.dump();
  EXPECT_EQ(id_of(Json("112981396619958")), 112981396619958);
  // Twenty nines exceed the 64-bit range and are refused, not wrapped or clamped. A float is
  // refused even when its value is whole.
  EXPECT_FALSE(id_of(Json("99999999999999999999")));
  EXPECT_FALSE(id_of(Json(1.0)));
  EXPECT_FALSE(id_of(Json("-3")));
}

TEST(FollowedFeed, RealFeedAndOldCard) {
  Json items = sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json")["data"]["items"];
  std::vector<Json> rows;
  // The third argument is the time to use when an item carries none of its own; the old card below
  // shows it in use.
  for (const Json& it : items)
    if (auto r = followed_video_row(it, true, 1700000000)) rows.push_back(*r);
  ASSERT_EQ(rows.size(), 2u);  // the picture post gives none
  EXPECT_EQ(rows[0]["bvid"], "BV1oeWNebEv2");
  EXPECT_EQ(rows[0]["av_id"], 112981396619958);
  EXPECT_EQ(rows[0]["author"], "青岛LUCIFER");
  EXPECT_EQ(rows[0]["url"], "https://www.bilibili.com/video/BV1oeWNebEv2");
  EXPECT_EQ(feed_video_cells(rows[0])[3], "00:16");
  EXPECT_EQ(feed_video_cells(rows[0])[2], local_time_text(1723959548, "%Y-%m-%d", ""));

  // In the old form "card" is JSON text inside the JSON, hence the dump, and has to be parsed a
  // second time. The author is found outside it, under desc, and with no date in the card the row
  // takes the 1700000000 passed in.
  Json old = {{"card", Json{{"title", "旧卡片"}, {"bvid", "BV1ovLXzPEFq"}, {"aid", 7}, {"duration", 65}}.dump()},
              {"desc", {{"user_profile", {{"info", {{"uname", "老用户"}}}}}}}};
  auto first = followed_video_row(old, true, 1700000000);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["author"], "老用户");
  EXPECT_EQ((*first)["pubdate"], 1700000000);
  EXPECT_EQ(feed_video_cells(*first), (std::vector<std::string>{"旧卡片", "老用户", local_time_text(1700000000, "%Y-%m-%d", ""), "1:05"}));
  EXPECT_FALSE(followed_video_row(old, false, 0));  // later pages read the new form only
  // 200 opening brackets that are never closed: a card that cannot be parsed gives no row instead
  // of an exception.
  Json deep = {{"card", std::string(200, '[')}};
  EXPECT_FALSE(followed_video_row(deep, true, 1));
}

TEST(CategoryTable, RowsOrderAndSeasonIndex) {
  const auto& all = categories();
  ASSERT_EQ(all.size(), 151u);
  auto top = top_categories();
  ASSERT_EQ(top.size(), 23u);
  EXPECT_STREQ(top[0].name, "推荐");
  EXPECT_STREQ(top[0].special_type, "recommend");
  EXPECT_STREQ(top[1].name, "关注");
  EXPECT_STREQ(top[1].special_type, "followings");
  EXPECT_FALSE(top[0].has_children);
  EXPECT_STREQ(top[22].name, "电视剧");
  // The two levels must add up to the whole table: 23 top entries and 128 children make 151. A
  // child left without a matching parent would break this sum.
  size_t children = 0;
  for (const auto& z : top) {
    // Entries with a special_type have no real category behind them to look up children for; for
    // the others special_type is null.
    if (z.special_type) continue;
    EXPECT_TRUE(z.has_children) << z.name;
    auto kids = child_categories(z.tid);
    EXPECT_FALSE(kids.empty()) << z.name;
    // Strictly rising tids also rule out a duplicate within one parent.
    for (size_t i = 1; i < kids.size(); ++i) EXPECT_LT(kids[i - 1].tid, kids[i].tid);
    for (const auto& k : kids) EXPECT_FALSE(k.has_children);
    children += kids.size();
  }
  EXPECT_EQ(children, 128u);
  std::vector<std::string> bangumi;
  for (const auto& k : child_categories(13)) bangumi.push_back(k.name);
  EXPECT_EQ(bangumi, (std::vector<std::string>{"完结动画", "连载动画", "资讯", "官方延伸"}));
  for (auto [tid, type] : std::vector<std::pair<int, int>>{{32, 1}, {33, 1}, {153, 4}}) EXPECT_EQ(pgc_season_type(tid), type);
  // A category without a season index gives an empty result, not a type of 0.
  for (int tid : {51, 170, 202, 145, 185}) EXPECT_FALSE(pgc_season_type(tid)) << tid;
  // Has to be an ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(find_category(206));
  EXPECT_STREQ(find_category(206)->name, "综合");
}

// 9999 is the last count shown in full; 10000 already switches to the short form and keeps its
// ".0".
TEST(PlayCount, Thresholds) {
  EXPECT_EQ(play_count_text(9999), "9999");
  EXPECT_EQ(play_count_text(10000), "1.0万");
  EXPECT_EQ(play_count_text(12345), "1.2万");
}
