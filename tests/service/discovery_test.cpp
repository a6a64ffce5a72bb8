// Search, the two home feeds, category lists and the ranking against the
// fake service.
#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "service/app_signer.h"

using namespace vorlent::service;
using vorlent::testing::api_error_of;
using vorlent::testing::EndpointFixture;
using vorlent::testing::LoggedRequest;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {

const std::string kSearch = "/x/web-interface/wbi/search/type";
const std::string kWebFeed = "/x/web-interface/wbi/index/top/feed/rcmd";
const std::string kAppFeed = "/x/v2/feed/index";

struct SignedCall {
  const char* name;
  std::string path;
  std::function<Json(BiliClient&)> call;
};

std::vector<SignedCall> envelope_412_calls() {
  return {
      {"search_videos", kSearch, [](BiliClient& c) { return c.search_videos("猫"); }},
      {"home_feed", kWebFeed, [](BiliClient& c) { return c.home_feed(1, 1); }},
  };
}

Json web_item(const std::string& go, const std::string& bvid, std::int64_t id, Json pubdate,
              Json ctime, Json duration) {
  Json it{{"goto", go},   {"bvid", bvid},
          {"uri", bvid.empty() ? "" : "https://www.bilibili.com/video/" + bvid},
          {"id", id},     {"title", "t" + std::to_string(id)},
          {"owner", {{"mid", 7}, {"name", "up"}}}};
  if (!pubdate.is_null()) it["pubdate"] = pubdate;
  if (!ctime.is_null()) it["ctime"] = ctime;
  if (!duration.is_null()) it["duration"] = duration;
  return it;
}

std::string app_sign_of(const LoggedRequest& r, const std::string& secret) {
  Params p;
  for (const auto& [k, v] : r.query)
    if (k != "sign") p[k] = v;
  return app_signature(p, secret, /*space_as_plus=*/false);
}

}  // namespace

TEST(EnvelopeFourTwelve, OneRepeatAfterRotationAndPause) {
  for (const auto& c : envelope_412_calls()) {
    EndpointFixture f;
    f.fake.with_wbi_keys();
    f.fake.on("GET", "api.bilibili.com", c.path, std::vector<Reply>{Reply::envelope(-412, nullptr, "请求被拦截"),
                                          Reply::envelope(0, {{"item", Json::array()},
                                                              {"result", {{"n", 1}}}})});
    std::string buvid_before = f.client->get_buvid();
    Json data = c.call(*f.client);
    EXPECT_EQ(f.fake.count(c.path), 2u) << c.name;
    EXPECT_NE(f.client->get_buvid(), buvid_before) << c.name;
    // The key was dropped and fetched again after the rotation.
    EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 2u) << c.name;
    EXPECT_EQ(f.rt.sleeps(), (std::vector<double>{1.0})) << c.name;
    auto reqs = f.fake.requests_to(c.path);
    EXPECT_EQ(reqs[1].cookies.at("buvid3"), f.client->get_buvid()) << c.name;
    EXPECT_TRUE(reqs[1].has_param("w_rid")) << c.name;
    if (c.path == kSearch) {
      EXPECT_EQ(data["result"]["n"], 1);
    }
  }
}

TEST(EnvelopeFourTwelve, SecondRefusalAndOtherCodesRaiseApiError) {
  for (const auto& c : envelope_412_calls()) {
    EndpointFixture f;
    f.fake.with_wbi_keys();
    f.fake.get(c.path, Reply::envelope(-412, nullptr, "请求被拦截"));
    EXPECT_EQ(api_error_of([&] { c.call(*f.client); }), "API错误：-412 请求被拦截") << c.name;
    EXPECT_EQ(f.fake.count(c.path), 2u) << c.name;

    EndpointFixture g;
    g.fake.with_wbi_keys();
    g.fake.on("GET", "api.bilibili.com", c.path, std::vector<Reply>{Reply::envelope(-400, nullptr, "请求错误"),
                                          Reply::envelope(0)});
    EXPECT_EQ(api_error_of([&] { c.call(*g.client); }), "API错误：-400 请求错误") << c.name;
    EXPECT_EQ(g.fake.count(c.path), 1u) << c.name;
    EXPECT_TRUE(g.rt.sleeps().empty()) << c.name;
  }
}

TEST(SearchVideos, ParametersAndEmptyKeyword) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kSearch, Reply::sample("api.bilibili.com/x/web-interface/wbi/search/type.json"));
  Json data = f.client->search_videos("编程 入门", 2, 20, "bili_user");
  EXPECT_TRUE(data.contains("result"));
  auto r = f.fake.requests_to(kSearch).at(0);
  EXPECT_EQ(r.param("keyword"), "编程 入门");
  EXPECT_EQ(r.param("search_type"), "bili_user");
  EXPECT_EQ(r.param("page"), "2");
  EXPECT_EQ(r.param("page_size"), "20");
  EXPECT_EQ(r.param("order"), "totalrank");
  EXPECT_TRUE(r.has_param("wts"));

  f.fake.clear_log();
  EXPECT_EQ(api_error_of([&] { f.client->search_videos(""); }), "关键词不能为空");
  EXPECT_TRUE(f.fake.requests().empty());
}

TEST(HomeFeed, ItemsFromTheRealReply) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kWebFeed, Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
  Json feed = f.client->home_feed(1, 1);
  ASSERT_EQ(feed["items"].size(), 11u);  // the live card is left out
  const Json& first = feed["items"][0];
  EXPECT_EQ(first["bvid"], "BV1Dz42117GZ");
  EXPECT_EQ(first["av_id"], 1354614895);
  EXPECT_EQ(first["duration"], 882);
  EXPECT_EQ(first["pubdate"], 1715946937);
  EXPECT_EQ(first["url"], "https://www.bilibili.com/video/BV1Dz42117GZ");
  EXPECT_EQ(first["author"], first["owner"]["name"]);
  EXPECT_EQ(feed["expose_ids"].size(), 11u);
  EXPECT_EQ(feed["expose_ids"][0], 1354614895);
}

TEST(HomeFeed, ItemRules) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  Json items = Json::array({
      web_item("live", "BV1live", 1, 100, nullptr, 10),        // not a video
      web_item("av", "BV1nodate", 2, 0, 0, 10),                // no date at all
      web_item("av", "BV1ctime", 3, nullptr, 555, "3:05"),     // ctime stands in
      web_item("av", "", 4, 100, nullptr, nullptr),            // neither bvid nor uri
      web_item("av", "BV1long", 0, 100, nullptr, "1:02:03"),   // av id 0 is not exposed
  });
  items[4].erase("duration");
  items[4]["length"] = "1:02:03";
  f.fake.get(kWebFeed, Reply::envelope(0, {{"item", items}}));
  Json feed = f.client->home_feed(3, 2);
  ASSERT_EQ(feed["items"].size(), 2u);
  EXPECT_EQ(feed["items"][0]["bvid"], "BV1ctime");
  EXPECT_EQ(feed["items"][0]["pubdate"], 555);
  EXPECT_EQ(feed["items"][0]["duration"], 185);
  EXPECT_EQ(feed["items"][1]["duration"], 3723);
  EXPECT_EQ(feed["expose_ids"], Json::array({3}));
}

TEST(HomeFeed, RequestParametersAndLastShowlist) {
  struct Case {
    std::vector<std::int64_t> ids;
    bool sent;
    std::string value;
  };
  const Case cases[] = {{{0, 12, 0, 34}, true, "av_12,av_34"}, {{}, false, ""}, {{0, 0}, true, ""}};
  for (const auto& c : cases) {
    EndpointFixture f;
    f.fake.with_wbi_keys();
    f.fake.get(kWebFeed, Reply::envelope(0, {{"item", Json::array()}}));
    f.client->home_feed(4, 5, c.ids, 15, "1920-1080");
    auto r = f.fake.requests_to(kWebFeed).at(0);
    EXPECT_EQ(r.has_param("last_showlist"), c.sent);
    EXPECT_EQ(r.param("last_showlist"), c.value);
    EXPECT_EQ(r.param("fresh_idx"), "4");
    EXPECT_EQ(r.param("fresh_idx_1h"), "4");
    EXPECT_EQ(r.param("brush"), "5");
    EXPECT_EQ(r.param("ps"), "15");
    EXPECT_EQ(r.param("screen"), "1920-1080");
    EXPECT_EQ(r.param("feed_version"), "V8");
    EXPECT_EQ(r.param("web_location"), "1430650");
    EXPECT_GT(std::stoll(r.param("uniq_id")), 1'600'000'000'000LL);  // milliseconds
  }
}

TEST(HomeFeedApp, SignedRequestWithItsOwnCookieHeader) {
  EndpointFixture f;
  f.client->set_cookies_from_dict({{"SESSDATA", "sess"}, {"bili_jct", "jct"}});
  f.fake.on("GET", "app.bilibili.com", kAppFeed, Reply::sample("app.bilibili.com/x/v2/feed/index.json"));
  f.rt.set_time(1700000000);
  f.client->home_feed_app(1, 1);
  auto r = f.fake.requests_to(kAppFeed).at(0);
  EXPECT_EQ(r.host, "app.bilibili.com");
  EXPECT_EQ(r.param("appkey"), "dfca71928277209b");
  EXPECT_EQ(r.param("sign"), app_sign_of(r, "b5475a8825547a4fc26c7d518eaaa02e"));
  EXPECT_EQ(r.param("pull"), "true");
  EXPECT_EQ(r.param("ts"), "1700000000");
  EXPECT_EQ(r.param("mobi_app"), "android_hd");
  EXPECT_TRUE(r.has_param("interest_id"));
  EXPECT_FALSE(r.has_param("access_key"));
  // One Cookie header, holding exactly the jar's cookies.
  EXPECT_EQ(r.header_count("Cookie"), 1);
  auto jar = f.client->get_cookies_dict();
  EXPECT_EQ(r.cookies, (std::map<std::string, std::string>(jar.begin(), jar.end())));
  EXPECT_EQ(r.header("buvid"), jar.at("buvid3"));
  EXPECT_EQ(r.header("fp_local").size(), 32u);
  EXPECT_EQ(r.header("fp_local"), r.header("fp_remote"));
  EXPECT_EQ(r.header("session_id").size(), 8u);
  EXPECT_EQ(r.header("app-key"), "android_hd");
  EXPECT_EQ(r.header("env"), "prod");
  EXPECT_EQ(r.header("x-bili-trace-id").substr(65), ":0:0");
  EXPECT_EQ(r.header("Referer"), "https://www.bilibili.com/");
  EXPECT_EQ(r.header("User-Agent").rfind("Dalvik/2.1.0", 0), 0u);

  f.fake.clear_log();
  f.client->home_feed_app(2, 1);
  EXPECT_EQ(f.fake.requests_to(kAppFeed).at(0).param("pull"), "false");
}

TEST(HomeFeedApp, AccessKeyIsSentButNeverPrinted) {
  EndpointFixture f;
  const std::string key = "secret-access-key-4242";
  f.client->set_cookies_from_dict({{"access_key", key}});
  Reply cut = Reply::envelope(0, {{"items", std::string(4000, 'x')}});
  cut.cut_transfer = true;
  f.fake.on("GET", "app.bilibili.com", kAppFeed,
            std::vector<Reply>{cut, Reply::envelope(0, {{"items", Json::array()}})});
  ::testing::internal::CaptureStdout();
  f.client->home_feed_app();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[WARNING]"), std::string::npos);  // the failed try was reported
  EXPECT_EQ(out.find(key), std::string::npos);
  auto reqs = f.fake.requests_to(kAppFeed);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].param("access_key"), key);
}

TEST(HomeFeedApp, RedirectIsNotFollowedWithTheCookieHeader) {
  EndpointFixture f;
  f.client->set_cookies_from_dict({{"SESSDATA", "sess"}});
  f.fake.on("GET", "app.bilibili.com", kAppFeed,
            Reply::status_only(302).with_header("Location", "https://www.bilibili.com/landing"));
  f.fake.on("GET", "www.bilibili.com", "/landing", Reply::envelope(0, {{"items", Json::array()}}));
  EXPECT_EQ(api_error_of([&] { f.client->home_feed_app(); }), "获取移动端首页失败: HTTP 302");
  EXPECT_EQ(f.fake.count("/landing"), 0u);
}

TEST(HomeFeedApp, CardsAndFailures) {
  EndpointFixture f;
  Json real = sample_json("app.bilibili.com/x/v2/feed/index.json");
  Json items = real["data"]["items"];
  size_t real_cards = 0;
  for (const auto& c : items)
    if (c.value("card_goto", "") == "av" || c.value("card_goto", "") == "vertical_av") ++real_cards;
  Json extra = Json::array({
      {{"card_goto", "vertical_av"}, {"title", "竖屏"}, {"uri", "https://www.bilibili.com/video/BV1vert?x=1"},
       {"args", {{"up_name", "u"}}}, {"player_args", {{"duration", "2:00"}}}},
      {{"card_goto", "av"}, {"title", "坏卡"}, {"uri", "bilibili://video/x"}, {"param", "abc"},
       {"args", Json::object()}},                                           // malformed aid
      {{"card_goto", "banner"}, {"title", "广告"}, {"param", "5"}},
      {{"card_goto", "av"}, {"title", ""}, {"param", "6"}},                  // no title
      {{"card_goto", "av"}, {"title", "大号"}, {"param", "114375683741573"}, {"duration", 61}},
  });
  for (auto& e : extra) items.push_back(e);
  f.fake.on("GET", "app.bilibili.com", kAppFeed, Reply::envelope(0, {{"items", items}}));
  Json feed = f.client->home_feed_app();
  ASSERT_EQ(feed["items"].size(), real_cards + 2);
  const Json& first = feed["items"][0];
  EXPECT_EQ(first["bvid"], "");  // the real cards carry no BV id
  EXPECT_EQ(first["av_id"], 411978753);
  EXPECT_EQ(first["author"], "锤子game");
  EXPECT_EQ(first["owner"], (Json{{"name", "锤子game"}, {"mid", 495695169}}));
  EXPECT_EQ(first["duration"], 80);
  for (const auto& it : feed["items"]) EXPECT_EQ(it["pubdate"], -1);
  const Json& vertical = feed["items"][real_cards];
  EXPECT_EQ(vertical["bvid"], "BV1vert");
  EXPECT_EQ(vertical["av_id"], 0);
  EXPECT_EQ(vertical["duration"], 120);
  EXPECT_EQ(vertical["owner"]["mid"], 0);
  const Json& big = feed["items"][real_cards + 1];
  EXPECT_EQ(big["av_id"].get<std::int64_t>(), 114375683741573);
  EXPECT_EQ(big["duration"], 61);
  EXPECT_EQ(feed["expose_ids"].size(), real_cards + 1);

  EndpointFixture g;
  g.fake.on("GET", "app.bilibili.com", kAppFeed, Reply::envelope(-3, nullptr, "API校验密匙错误"));
  EXPECT_EQ(api_error_of([&] { g.client->home_feed_app(); }), "API错误：-3 API校验密匙错误");
  EndpointFixture h;
  h.fake.on("GET", "app.bilibili.com", kAppFeed, Reply::status_only(404));
  EXPECT_EQ(api_error_of([&] { h.client->home_feed_app(); }), "获取移动端首页失败: HTTP 404");
}

TEST(CategoryLists, ParametersAndErrors) {
  EndpointFixture f;
  f.fake.get("/x/web-interface/newlist", Reply::sample("api.bilibili.com/x/web-interface/newlist.json"));
  Json data = f.client->get_category_videos(17, 3, 100, "click");
  EXPECT_TRUE(data.contains("archives"));
  auto r = f.fake.requests_to("/x/web-interface/newlist").at(0);
  EXPECT_EQ(r.param("rid"), "17");
  EXPECT_EQ(r.param("pn"), "3");
  EXPECT_EQ(r.param("ps"), "50");
  EXPECT_FALSE(r.has_param("order"));

  f.fake.get("/pgc/season/index/result", Reply::sample("api.bilibili.com/pgc/season/index/result.json"));
  Json pgc = f.client->get_pgc_category_videos(2, 1, 20, 4);
  EXPECT_TRUE(pgc.contains("list"));
  auto p = f.fake.requests_to("/pgc/season/index/result").at(0);
  EXPECT_EQ(p.param("st"), "2");
  EXPECT_EQ(p.param("season_type"), "2");
  EXPECT_EQ(p.param("order"), "4");
  EXPECT_EQ(p.param("pagesize"), "20");
  EXPECT_EQ(p.param("style_id"), "-1");
  EXPECT_EQ(p.param("sort"), "0");

  EndpointFixture g;
  g.fake.get("/x/web-interface/newlist", Reply::envelope(-404, nullptr, "啥都木有"));
  g.fake.get("/pgc/season/index/result", Reply::envelope(-400, nullptr, "请求错误"));
  EXPECT_EQ(api_error_of([&] { g.client->get_category_videos(1); }), "获取分类视频失败: 啥都木有");
  EXPECT_EQ(api_error_of([&] { g.client->get_pgc_category_videos(1); }),
            "获取PGC分类视频失败: 请求错误");
}

TEST(Ranking, EntriesFromTheRealReply) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get("/x/web-interface/ranking/v2", Reply::sample("api.bilibili.com/x/web-interface/ranking/v2.json"));
  Json ranking = f.client->get_ranking(36, "origin");
  auto r = f.fake.requests_to("/x/web-interface/ranking/v2").at(0);
  EXPECT_EQ(r.param("rid"), "36");
  EXPECT_EQ(r.param("type"), "origin");
  EXPECT_TRUE(r.has_param("w_rid"));
  ASSERT_FALSE(ranking["list"].empty());
  const Json& e = ranking["list"][0];
  EXPECT_EQ(e["rank"], 1);
  EXPECT_EQ(e["owner"], "泛式");
  EXPECT_EQ(e["mid"], 63231);
  EXPECT_EQ(e["view"], 1156543);
  EXPECT_EQ(e["bvid"], "BV1Eg411v7a1");
  EXPECT_EQ(ranking["list"][1]["rank"], 2);
  EXPECT_TRUE(ranking["note"].is_string());

  EndpointFixture g;
  g.fake.with_wbi_keys();
  g.fake.get("/x/web-interface/ranking/v2",
             Reply::envelope(0, {{"list", Json::array({{{"aid", 5}, {"stat", nullptr}}})}}));
  Json sparse = g.client->get_ranking();
  EXPECT_EQ(sparse["note"], "");
  EXPECT_EQ(sparse["list"][0]["owner"], "");
  EXPECT_EQ(sparse["list"][0]["view"], 0);
  EXPECT_EQ(sparse["list"][0]["title"], "");

  g.fake.get("/x/web-interface/ranking/v2", Reply::envelope(-412, nullptr, "请求被拦截"));
  EXPECT_EQ(api_error_of([&] { g.client->get_ranking(); }), "获取排行榜失败: 请求被拦截");
}

TEST(Ranking, CategoriesNeedNoRequest) {
  EndpointFixture f;
  Json rows = BiliClient::get_ranking_categories();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], (Json{{"rid", 0}, {"name", "全站"}}));
  EXPECT_EQ(rows[15], (Json{{"rid", 234}, {"name", "运动"}}));
  EXPECT_EQ(rows[13]["name"], "动物圈");
  EXPECT_TRUE(f.fake.requests().empty());
}
