// The people endpoints against the fake service: the login check, cards,
// relations, uploads and posts, the VIP claims and the follow action.
#include <gtest/gtest.h>

#include "support/client_fixture.h"

using namespace vorlent::service;
using vorlent::testing::api_error_of;
using vorlent::testing::EndpointFixture;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

TEST(GetUserInfo, LoggedInGivesTheNavigationData) {
  EndpointFixture f;
  // Sets the cookie by name, so that the logged request can show it going out with the login
  // check.
  f.client->set_cookies_from_dict({{"SESSDATA", "sess-value"}});
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  Json info = f.client->get_user_info();
  EXPECT_TRUE(info.at("isLogin").get<bool>());
  // Read as a 64-bit integer, since newer user ids such as 114375683741573 do not fit in 32 bits.
  EXPECT_EQ(info.at("mid").get<std::int64_t>(), 293793435);
  EXPECT_EQ(info.at("uname").get<std::string>(), "社会易姐QwQ");
  EXPECT_EQ(info.at("level_info").at("current_level"), 6);
  EXPECT_EQ(info.at("level_info").at("current_exp"), 52689);
  // "--" at the top level reads as 0, which the readers take as the top level.
  EXPECT_EQ(info.at("level_info").at("next_exp"), 0);
  // The navigation data is passed on with its other fields too, not cut down to the user's own.
  EXPECT_TRUE(info.contains("wbi_img"));
  auto reqs = f.fake.requests_to("/x/web-interface/nav");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].cookies.at("SESSDATA"), "sess-value");
}

// Two equal calls must give two requests. A cached answer would hide a login that has changed or
// run out in between.
TEST(GetUserInfo, EveryCallIsAFreshRequest) {
  EndpointFixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.client->get_user_info();
  f.client->get_user_info();
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 2u);
}

// The failures come from different layers: the error sample gives a fixed login text, another code
// gives the prefix plus the service's message, a body that is not JSON has no message and becomes
// "未知错误", and an HTTP error is raised without the prefix.
TEST(GetUserInfo, FailureTexts) {
  struct Case {
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "账号未登录"},
      {Reply::envelope(-400, nullptr, "请求错误"), "获取用户信息失败: 请求错误"},
      {Reply::text("<html>busy</html>"), "获取用户信息失败: 未知错误"},
      {Reply::status_only(412), "HTTP 412"},
  };
  for (auto& c : cases) {
    EndpointFixture f;
    f.fake.get("/x/web-interface/nav", c.reply);
    EXPECT_EQ(api_error_of([&] { f.client->get_user_info(); }), c.error);
  }
}

// Each operation with each envelope code, and the exact text it raises.
TEST(UserEndpoints, EnvelopeCodesToTexts) {
  // One row per operation: the path to answer, the call to make and the text expected for each
  // code.
  struct Op {
    const char* name;
    std::string path;
    std::function<void(BiliClient&)> call;
    std::vector<std::pair<int, std::string>> codes;  // code -> text; -1 stands for "other"
    // Rows that leave this out are GET requests; follow is the one that sets it.
    bool post = false;
  };
  // The reply's message is "服务说" throughout, so an expected text containing it shows the message
  // being passed on, and one without it is the client's own wording. The same code can differ by
  // endpoint: 22115 means hidden by privacy for followings but is a plain failure for followers,
  // where 22118 has that role.
  std::vector<Op> ops = {
      {"followings", "/x/relation/followings", [](BiliClient& c) { c.get_user_followings(1); },
       {{-101, "账号未登录"}, {22115, "用户已设置隐私,无法查看"}, {22118, "获取关注列表失败: 服务说"}}},
      {"followers", "/x/relation/fans", [](BiliClient& c) { c.get_user_followers(1); },
       {{-101, "账号未登录"}, {22118, "用户已设置隐私,无法查看"}, {22115, "获取粉丝列表失败: 服务说"}}},
      {"card", "/x/web-interface/card", [](BiliClient& c) { c.get_user_card(1); },
       {{-404, "用户不存在"}, {-400, "请求错误"}, {-101, "获取用户信息失败: 服务说"}}},
      {"videos", "/x/space/wbi/arc/search", [](BiliClient& c) { c.get_user_videos(1); },
       {{-412, "请求被拦截"}, {-400, "获取用户视频失败: 服务说"}}},
      {"dynamics", "/x/polymer/web-dynamic/v1/feed/space", [](BiliClient& c) { c.get_user_dynamics(1); },
       {{-101, "获取用户动态失败: 服务说"}}},
      {"seasons series", "/x/polymer/web-space/seasons_series_list",
       [](BiliClient& c) { c.get_user_seasons_series_list(1); }, {{-400, "获取合集列表失败: 服务说"}}},
      {"season videos", "/x/polymer/web-space/seasons_archives_list",
       [](BiliClient& c) { c.get_season_video_list(1, 2); }, {{-400, "获取合集视频失败: 服务说"}}},
      {"series videos", "/x/series/archives", [](BiliClient& c) { c.get_series_video_list(1, 2); },
       {{-400, "获取系列视频失败: 服务说"}}},
      {"relation", "/x/relation", [](BiliClient& c) { c.get_user_relation(1); },
       {{-101, "查询关系失败: 服务说"}}},
      {"follow", "/x/relation/modify", [](BiliClient& c) { c.follow_user(1); },
       {{22014, "关注操作失败: 服务说"}, {-101, "关注操作失败: 服务说"}}, true},
  };
  for (const auto& op : ops) {
    for (const auto& [code, text] : op.codes) {
      // A new fixture for each code, so that the request count and the pauses below belong to a
      // single call.
      EndpointFixture f;
      // The upload search sends a w_rid signature, so the keys for it have to be in place before
      // the call.
      f.fake.with_wbi_keys();
      f.fake.on(op.post ? "POST" : "GET", "api.bilibili.com", op.path,
                Reply::envelope(code, nullptr, "服务说"));
      EXPECT_EQ(api_error_of([&] { op.call(*f.client); }), text) << op.name << " " << code;
      // -412 of the uploads is reported, not rotated.
      EXPECT_EQ(f.fake.count(op.path), 1u) << op.name << " " << code;
      // No pause either, which together with the single request shows that an envelope error is
      // not retried.
      EXPECT_TRUE(f.rt.sleeps().empty()) << op.name << " " << code;
    }
  }
}

TEST(GetUserCard, FieldsFromTheRealReply) {
  EndpointFixture f;
  f.fake.get("/x/web-interface/card", Reply::sample("api.bilibili.com/x/web-interface/card.json"));
  // Asks for 99 while the sample describes user 2. The record must carry the reply's id; the id
  // asked for is just a fallback.
  Json card = f.client->get_user_card(99);
  auto r = f.fake.requests_to("/x/web-interface/card").at(0);
  EXPECT_EQ(r.param("mid"), "99");
  EXPECT_EQ(r.param("photo"), "true");
  // Expected values are read from the sample itself, so apart from mid the checks follow the
  // sample if it is replaced.
  Json raw = sample_json("api.bilibili.com/x/web-interface/card.json")["data"];
  // The result is a flat record with a fixed set of keys. A field added to or dropped from it
  // changes this number and the full comparison in the defaults test.
  EXPECT_EQ(card.size(), 14u);
  EXPECT_EQ(card["mid"], 2);  // the service's "2" as an integer
  EXPECT_EQ(card["name"], raw["card"]["name"]);
  EXPECT_EQ(card["level"], raw["card"]["level_info"]["current_level"]);
  EXPECT_EQ(card["official"], raw["card"]["Official"]);
  EXPECT_EQ(card["vip"], raw["card"]["vip"]);
  EXPECT_EQ(card["fans"], raw["card"]["fans"]);
  // These two lie beside "card" in the reply and not inside it, so the client merges two levels
  // into one record.
  EXPECT_EQ(card["archive_count"], raw["archive_count"]);
  EXPECT_EQ(card["follower"], raw["follower"]);
}

TEST(GetUserCard, DefaultsForMissingFields) {
  // Four ways of having no usable card: no key, a null card, a zero id with a null level_info, and
  // the id "0" as text. Null has to be handled like a missing field, or the lookup inside it would
  // fail.
  const Json replies[] = {
      Json::object(),
      {{"card", nullptr}},
      {{"card", {{"mid", 0}, {"level_info", nullptr}}}},
      {{"card", {{"mid", "0"}}}},
  };
  for (const auto& data : replies) {
    EndpointFixture f;
    f.fake.get("/x/web-interface/card", Reply::envelope(0, data));
    Json card = f.client->get_user_card(114375683741573);
    // Comparing the whole object fixes the kind of each default: text is empty, counts are 0,
    // nested records are empty objects. The id falls back to the one asked for, since neither 0
    // nor "0" counts as an id.
    EXPECT_EQ(card, (Json{{"mid", 114375683741573}, {"name", ""}, {"sex", ""}, {"face", ""},
                          {"sign", ""}, {"level", 0}, {"official", Json::object()},
                          {"vip", Json::object()}, {"pendant", Json::object()},
                          {"nameplate", Json::object()}, {"fans", 0}, {"friend", 0},
                          {"archive_count", 0}, {"follower", 0}}))
        << data.dump();
  }
}

// The claims return a pair of success flag and text. A refusal in the envelope gives false with a
// text to show, while a transport failure raises.
TEST(VipClaims, PairsAndNoRaising) {
  EndpointFixture f;
  f.client->set_cookies_from_dict({{"bili_jct", "jct"}});
  f.fake.post("/x/vip/experience/add", Reply::sample("api.bilibili.com/x/vip/experience/add.json"));
  EXPECT_EQ(f.client->vip_daily_experience(), std::make_pair(true, std::string("每日经验领取成功")));
  EXPECT_EQ(f.fake.requests_to("/x/vip/experience/add").at(0).form.find("csrf")->second, "jct");
  // Answering the route again replaces the earlier reply. This code gets the client's own text and
  // the service's message is dropped; the -101 after it keeps the message behind a prefix.
  f.fake.post("/x/vip/experience/add", Reply::envelope(69198, nullptr, "用户经验已经领取"));
  EXPECT_EQ(f.client->vip_daily_experience(), std::make_pair(false, std::string("今日已领取经验")));
  f.fake.post("/x/vip/experience/add", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(f.client->vip_daily_experience(),
            std::make_pair(false, std::string("领取失败: 账号未登录")));

  struct Case {
    int type;
    Reply reply;
    std::pair<bool, std::string> result;
  };
  // Types 1 to 3 have names of their own in the text. Type 7 has none and falls back to the
  // general "权益", but is still sent to the service.
  std::vector<Case> cases = {
      {1, Reply::envelope(0), {true, "B币券领取成功"}},
      {2, Reply::envelope(69801, nullptr, "你已领取过该权益"), {false, "会员购优惠券领取失败: 你已领取过该权益"}},
      {3, Reply::envelope(0), {true, "漫画福利券领取成功"}},
      {7, Reply::envelope(-400, nullptr, "请求错误"), {false, "权益领取失败: 请求错误"}},
  };
  for (auto& c : cases) {
    // Emptied for each case, because at(0) below must be the request just made.
    f.fake.clear_log();
    f.fake.post("/x/vip/privilege/receive", c.reply);
    EXPECT_EQ(f.client->vip_receive_privilege(c.type), c.result) << c.type;
    EXPECT_EQ(f.fake.requests_to("/x/vip/privilege/receive").at(0).form.find("type")->second,
              std::to_string(c.type));
  }

  // Without a login no csrf field is sent; transport failures still raise.
  EndpointFixture g;
  // The returned pair is ignored here; the call is made for the request it leaves in the log.
  g.fake.post("/x/vip/experience/add", Reply::envelope(-111, nullptr, "csrf 校验失败"));
  g.client->vip_daily_experience();
  EXPECT_FALSE(g.fake.requests_to("/x/vip/experience/add").at(0).has_param("csrf"));
  g.fake.post("/x/vip/privilege/receive", Reply::status_only(404));
  // The claim is called without a type, so its default argument is covered as well.
  EXPECT_EQ(api_error_of([&] { g.client->vip_receive_privilege(); }), "HTTP 404");
}

TEST(UserLists, RequestParameters) {
  // One fixture for the whole test, with each route answered from its sample before the calls
  // begin. The checks pick requests by path, so calls to different endpoints do not disturb each
  // other's at(0).
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get("/x/relation/followings", Reply::sample("api.bilibili.com/x/relation/followings.json"));
  f.fake.get("/x/relation/fans", Reply::sample("api.bilibili.com/x/relation/fans.json"));
  f.fake.get("/x/space/wbi/arc/search", Reply::sample("api.bilibili.com/x/space/wbi/arc/search.json"));
  f.fake.get("/x/polymer/web-dynamic/v1/feed/space",
             Reply::sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/space.json"));
  f.fake.get("/x/polymer/web-space/seasons_series_list",
             Reply::sample("api.bilibili.com/x/polymer/web-space/seasons_series_list.json"));
  f.fake.get("/x/polymer/web-space/seasons_archives_list",
             Reply::sample("api.bilibili.com/x/polymer/web-space/seasons_archives_list.json"));
  f.fake.get("/x/series/archives", Reply::sample("api.bilibili.com/x/series/archives.json"));
  f.fake.get("/x/relation", Reply::envelope(0, {{"mid", 5}, {"attribute", 6}}));

  EXPECT_TRUE(f.client->get_user_followings(293793435, 2, 50).contains("list"));
  // The three arguments must land in the right fields: the user in vmid, the page in pn and the
  // page size in ps.
  auto fo = f.fake.requests_to("/x/relation/followings").at(0);
  EXPECT_EQ(fo.param("vmid"), "293793435");
  EXPECT_EQ(fo.param("pn"), "2");
  EXPECT_EQ(fo.param("ps"), "50");
  EXPECT_TRUE(f.client->get_user_followers(7).contains("list"));
  // No page size was passed, so 20 is the client's default.
  EXPECT_EQ(f.fake.requests_to("/x/relation/fans").at(0).param("ps"), "20");

  Json videos = f.client->get_user_videos(114375683741573, 1, 30, "click");
  EXPECT_TRUE(videos["list"].contains("vlist"));
  auto v = f.fake.requests_to("/x/space/wbi/arc/search").at(0);
  EXPECT_EQ(v.param("mid"), "114375683741573");
  EXPECT_EQ(v.param("order"), "click");
  // Only the presence of the signature is checked, not its value.
  EXPECT_TRUE(v.has_param("w_rid"));

  f.client->get_user_dynamics(42);
  f.client->get_user_dynamics(42, "9162318457");
  auto d = f.fake.requests_to("/x/polymer/web-dynamic/v1/feed/space");
  // The first page must leave the offset out altogether; the second call passes the given one on
  // unchanged as text.
  EXPECT_FALSE(d[0].has_param("offset"));
  EXPECT_EQ(d[1].param("offset"), "9162318457");
  EXPECT_EQ(d[0].param("timezone_offset"), "-480");
  EXPECT_EQ(d[0].param("platform"), "web");
  // Just the start of the feature list is compared, so entries further along may change without
  // breaking the test.
  EXPECT_EQ(d[0].param("features").rfind("itemOpusStyle,listOnlyfans,", 0), 0u);
  EXPECT_EQ(d[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");

  f.client->get_user_seasons_series_list(42, 2, 10);
  f.client->get_season_video_list(42, 1000, 3, 30);
  f.client->get_series_video_list(42, 2000, 4, 40);
  auto ss = f.fake.requests_to("/x/polymer/web-space/seasons_series_list").at(0);
  auto sa = f.fake.requests_to("/x/polymer/web-space/seasons_archives_list").at(0);
  auto se = f.fake.requests_to("/x/series/archives").at(0);
  // These three endpoints share one Referer. The loop goes through pointers to avoid copying the
  // logged requests.
  for (const auto* r : {&ss, &sa, &se}) EXPECT_EQ(r->header("Referer"), "https://space.bilibili.com/");
  EXPECT_EQ(ss.param("page_num"), "2");
  EXPECT_EQ(ss.param("page_size"), "10");
  EXPECT_EQ(sa.param("season_id"), "1000");
  // The season list counts pages with page_num, while the series list below uses pn and ps. Mixing
  // the two up would send a parameter the endpoint's route does not use here.
  EXPECT_EQ(sa.param("page_num"), "3");
  EXPECT_EQ(se.param("series_id"), "2000");
  EXPECT_EQ(se.param("pn"), "4");
  EXPECT_EQ(se.param("ps"), "40");

  // The relation data comes back as the service sent it; the attribute is not translated.
  EXPECT_EQ(f.client->get_user_relation(5)["attribute"], 6);
  EXPECT_EQ(f.fake.requests_to("/x/relation").at(0).param("fid"), "5");
}

TEST(FollowUser, ActionsAndWholeReply) {
  EndpointFixture f;
  f.client->set_cookies_from_dict({{"bili_jct", "jct"}});
  f.fake.post("/x/relation/modify", Reply::sample("api.bilibili.com/x/relation/modify.json"));
  // The second argument defaults to following, which sends act 1; passing false sends act 2.
  Json reply = f.client->follow_user(114375683741573);
  EXPECT_EQ(reply["code"], 0);  // the envelope comes back too
  f.client->follow_user(3, false);
  auto reqs = f.fake.requests_to("/x/relation/modify");
  // Must be an ASSERT: the lines below index both requests and follow find() without testing for a
  // missing field.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].form.find("fid")->second, "114375683741573");
  EXPECT_EQ(reqs[0].form.find("act")->second, "1");
  EXPECT_EQ(reqs[0].form.find("re_src")->second, "11");
  EXPECT_EQ(reqs[0].form.find("csrf")->second, "jct");
  EXPECT_EQ(reqs[1].form.find("act")->second, "2");

  // A direct call: no retry, and a body that is not JSON is not a BiliApiError.
  f.fake.post("/x/relation/modify", Reply::text("<html>", "text/html", 503));
  EXPECT_THROW(f.client->follow_user(3), JsonParseError);
  // The log still holds the two earlier calls, so 3 means that the failing one was sent once.
  EXPECT_EQ(f.fake.requests_to("/x/relation/modify").size(), 3u);
}
