// Comment areas with their header sets and the one -412 recovery, the emote
// panel, the dynamics feed with like and repost, and the article list,
// against the fake service over real libcurl.
#include <gtest/gtest.h>

#include <functional>

#include "service/bili_api.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::LoggedInFixture;
using vorlent::testing::Reply;

namespace {

using vorlent::testing::api_error_of;

Reply refused_412() { return Reply::json({{"code", -412}, {"message", "请求被拦截"}}); }

// Each comment operation with its path and method, for the recovery table.
struct CommentCall {
  const char* name;
  const char* method;
  const char* path;
  std::function<Json(BiliClient&)> call;
  const char* after_recovery;  // the failure text's prefix after the repeat
};

std::vector<CommentCall> comment_calls() {
  return {
      {"get_video_comments", "GET", "/x/v2/reply",
       [](BiliClient& c) { return c.get_video_comments(170001); }, "获取评论失败(重试后): "},
      {"get_comment_replies", "GET", "/x/v2/reply/reply",
       [](BiliClient& c) { return c.get_comment_replies(170001, 5); },
       "获取评论回复失败(重试后): "},
      {"send_comment", "POST", "/x/v2/reply/add",
       [](BiliClient& c) { return c.send_comment(170001, 1, "你好"); }, "发表评论失败(重试后): "},
      {"like_comment", "POST", "/x/v2/reply/action",
       [](BiliClient& c) { return c.like_comment(170001, 1, 5); }, "评论点赞操作失败: "},
      {"delete_comment", "POST", "/x/v2/reply/del",
       [](BiliClient& c) { return c.delete_comment(170001, 1, 5); }, "删除评论失败: "},
  };
}

}  // namespace

TEST(CommentRecovery, OneRepeatWithAFreshIdentity) {
  for (const auto& c : comment_calls()) {
    LoggedInFixture f;
    f.fake.with_wbi_keys();
    f.fake.on(c.method, "api.bilibili.com", c.path,
              {refused_412(), Reply::envelope(0, {{"ok", 1}})});
    std::string before = f.client->get_buvid();
    Json result = c.call(*f.client);
    EXPECT_TRUE(result.dump().find("\"ok\":1") != std::string::npos) << c.name;
    auto reqs = f.fake.requests_to(c.path);
    ASSERT_EQ(reqs.size(), 2u) << c.name;
    EXPECT_EQ(reqs[0].cookies.at("buvid3"), before) << c.name;
    EXPECT_NE(reqs[1].cookies.at("buvid3"), before) << c.name << ": rotated";
    EXPECT_EQ(f.rt.sleeps(), (std::vector<double>{1.0})) << c.name << ": back-off at attempt 1";
  }
}

TEST(CommentRecovery, SecondRefusalRaisesAfterExactlyTwoSends) {
  for (const auto& c : comment_calls()) {
    LoggedInFixture f;
    f.fake.with_wbi_keys();
    f.fake.on(c.method, "api.bilibili.com", c.path, refused_412());
    EXPECT_EQ(api_error_of([&] { c.call(*f.client); }),
              std::string(c.after_recovery) + "-412 请求被拦截")
        << c.name;
    EXPECT_EQ(f.fake.count(c.path), 2u) << c.name;
  }
}

TEST(CommentRecovery, HttpStatus412IsOutsideTheRecovery) {
  LoggedInFixture f;
  f.fake.get("/x/v2/reply", Reply::status_only(412));
  std::string before = f.client->get_buvid();
  EXPECT_EQ(api_error_of([&] { f.client->get_video_comments(1); }), "HTTP 412");
  EXPECT_EQ(f.fake.count("/x/v2/reply"), 1u);
  EXPECT_EQ(f.client->get_buvid(), before) << "no rotation";
  EXPECT_TRUE(f.rt.sleeps().empty());
}

TEST(CommentRecovery, RepliesAreSignedAgainWithANewKey) {
  LoggedInFixture f;
  f.fake.with_wbi_keys();
  f.fake.on("GET", "api.bilibili.com", "/x/v2/reply/reply",
            {refused_412(), Reply::envelope(0, {{"replies", Json::array()}})});
  f.client->get_comment_replies(170001, 5);
  auto reqs = f.fake.requests_to("/x/v2/reply/reply");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].param("w_rid").empty());
  EXPECT_FALSE(reqs[1].param("w_rid").empty());
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 2u) << "the key is fetched again";
}

TEST(CommentHeaders, ReadSetRefererByTypeAndBrotli) {
  LoggedInFixture f;
  f.fake.get("/x/v2/reply",
             Reply::sample("api.bilibili.com/x/v2/reply.json").encoded(Reply::Encoding::Brotli));
  Json page = f.client->get_video_comments(170001, 1, 2, 50, 1);
  EXPECT_EQ(page["page"]["acount"], 76792) << "a Brotli body is decoded";
  f.client->get_video_comments(170001, 11);
  auto reqs = f.fake.requests_to("/x/v2/reply");
  ASSERT_EQ(reqs.size(), 2u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.header("Referer"), "https://www.bilibili.com/video/av170001/");
  EXPECT_EQ(r.header("Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(r.header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_EQ(r.header("Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(r.header("Sec-Fetch-Dest"), "empty");
  EXPECT_EQ(r.header("Sec-Fetch-Mode"), "cors");
  EXPECT_EQ(r.header("Sec-Fetch-Site"), "same-site");
  EXPECT_NE(r.header("User-Agent").find("Chrome/123.0.0.0"), std::string::npos);
  EXPECT_EQ(r.param("type"), "1");
  EXPECT_EQ(r.param("oid"), "170001");
  EXPECT_EQ(r.param("pn"), "2");
  EXPECT_EQ(r.param("ps"), "20") << "at most 20";
  EXPECT_EQ(r.param("sort"), "1");
  EXPECT_TRUE(r.param("w_rid").empty()) << "the comment page is never signed";
  EXPECT_EQ(reqs[1].header("Referer"), "https://www.bilibili.com/");
  EXPECT_EQ(reqs[1].param("type"), "11");
}

TEST(CommentHeaders, PostAndActionSets) {
  LoggedInFixture f;
  f.fake.post("/x/v2/reply/add", Reply::sample("api.bilibili.com/x/v2/reply/add.json"));
  f.fake.post("/x/v2/reply/action", Reply::sample("api.bilibili.com/x/v2/reply/action.json"));
  f.client->send_comment(170001, 1, "好");
  f.client->like_comment(170001, 12, 9);
  auto post = f.only("/x/v2/reply/add");
  EXPECT_EQ(post.header("Referer"), "https://www.bilibili.com/video/av170001/");
  EXPECT_EQ(post.header("Origin"), "https://www.bilibili.com");
  EXPECT_EQ(post.header("Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(post.header_count("Content-Type"), 1);
  EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
  auto action = f.only("/x/v2/reply/action");
  EXPECT_EQ(action.header("Referer"), "https://www.bilibili.com/");
  EXPECT_EQ(action.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(CommentPages, EmptyAnswersAndCodeTables) {
  LoggedInFixture f;
  f.fake.with_wbi_keys();
  f.fake.get("/x/v2/reply", Reply::envelope(0, nullptr));
  EXPECT_EQ(f.client->get_video_comments(1, 1, 3, 50),
            (Json{{"page", {{"num", 3}, {"size", 50}, {"count", 0}, {"acount", 0}}},
                  {"replies", Json::array()},
                  {"hots", Json::array()},
                  {"upper", nullptr},
                  {"config", Json::object()}}));
  f.fake.get("/x/v2/reply/reply", Reply::envelope(0, Json::object()));
  EXPECT_EQ(f.client->get_comment_replies(1, 2, 4, 30),
            (Json{{"page", {{"num", 4}, {"size", 30}, {"count", 0}}}, {"replies", Json::array()}}));
  EXPECT_EQ(f.only("/x/v2/reply/reply").param("ps"), "20");

  struct Case {
    const char* path;
    int code;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {"/x/v2/reply", 12002, [&] { f.client->get_video_comments(1); }, "评论区已关闭"},
      {"/x/v2/reply", 12009, [&] { f.client->get_video_comments(1, 33); },
       "评论主体类型不合法: 33"},
      {"/x/v2/reply", -400, [&] { f.client->get_video_comments(1); }, "请求参数错误: 说明"},
      {"/x/v2/reply", -404, [&] { f.client->get_video_comments(1); }, "评论对象不存在"},
      {"/x/v2/reply", -352, [&] { f.client->get_video_comments(1); }, "获取评论失败: -352 说明"},
      {"/x/v2/reply/reply", 12002, [&] { f.client->get_comment_replies(1, 2); }, "评论区已关闭"},
      {"/x/v2/reply/reply", 12006, [&] { f.client->get_comment_replies(1, 2); }, "没有该评论"},
      {"/x/v2/reply/reply", 12009, [&] { f.client->get_comment_replies(1, 2, 1, 20, 17); },
       "评论主体类型不合法: 17"},
      {"/x/v2/reply/reply", -400, [&] { f.client->get_comment_replies(1, 2); },
       "请求参数错误: 说明"},
      {"/x/v2/reply/reply", -404, [&] { f.client->get_comment_replies(1, 2); },
       "获取评论回复失败: -404 说明"},
  };
  for (auto& c : cases) {
    f.fake.get(c.path, Reply::envelope(c.code, nullptr, "说明"));
    EXPECT_EQ(api_error_of(c.call), c.text) << c.path << " " << c.code;
  }
}

TEST(CommentPages, RepliesFallBackToUnsignedParameters) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/nav", Reply::status_only(403));
  f.fake.get("/x/v2/reply/reply", Reply::sample("api.bilibili.com/x/v2/reply/reply.json"));
  Json data = f.client->get_comment_replies(170001, 5, 2);
  EXPECT_TRUE(data.contains("replies"));
  auto r = f.only("/x/v2/reply/reply");
  EXPECT_FALSE(r.has_param("w_rid"));
  EXPECT_FALSE(r.has_param("wts"));
  EXPECT_EQ(r.param("root"), "5");
  EXPECT_EQ(r.param("pn"), "2");
  EXPECT_EQ(r.param("type"), "1");
}

TEST(SendComment, RefusedBeforeSending) {
  const std::string thousand_cjk = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "评";
    return s;
  }();
  struct Case {
    const char* name;
    std::string message;
    std::string text;
  } cases[] = {
      {"empty", "", "评论内容不能为空"},
      {"blanks and line breaks", " \t\n ", "评论内容不能为空"},
      {"ideographic and no-break spaces", "\u3000\u00a0\u3000", "评论内容不能为空"},
      {"1001 characters", thousand_cjk + "评", "评论内容过长，最多1000字符"},
      {"1000 characters plus blanks, counted before trimming", " " + thousand_cjk + "\u3000",
       "评论内容过长，最多1000字符"},
  };
  for (const auto& c : cases) {
    LoggedInFixture f;
    EXPECT_EQ(api_error_of([&] { f.client->send_comment(1, 1, c.message); }), c.text) << c.name;
    EXPECT_TRUE(f.fake.requests().empty()) << c.name;
  }
  // Two bytes each (the fake refuses form bodies beyond 8 KiB, so not CJK here).
  std::string thousand_accented;
  for (int i = 0; i < 1000; ++i) thousand_accented += "é";
  LoggedInFixture f;
  f.fake.post("/x/v2/reply/add", Reply::sample("api.bilibili.com/x/v2/reply/add.json"));
  EXPECT_EQ(f.client->send_comment(1, 1, thousand_accented)["rpid"], 3043212039)
      << "1000 characters of 2000 bytes fit";
  EXPECT_EQ(f.only("/x/v2/reply/add").param("message"), thousand_accented);
}

TEST(SendComment, FormTrimmingAndReplies) {
  LoggedInFixture f;
  f.fake.post("/x/v2/reply/add", Reply::sample("api.bilibili.com/x/v2/reply/add.json"));
  f.client->send_comment(170001, 1, "\u3000 第一条\u3000评论 \n");
  f.client->send_comment(170001, 1, "回复", 100, 200);
  auto reqs = f.fake.requests_to("/x/v2/reply/add");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].param("message"), "第一条\u3000评论") << "inner space kept";
  EXPECT_EQ(reqs[0].param("plat"), "1");
  EXPECT_EQ(reqs[0].param("csrf"), "jct42");
  EXPECT_EQ(reqs[0].param("type"), "1");
  EXPECT_EQ(reqs[0].param("oid"), "170001");
  EXPECT_FALSE(reqs[0].has_param("root"));
  EXPECT_FALSE(reqs[0].has_param("parent"));
  EXPECT_EQ(reqs[1].param("root"), "100");
  EXPECT_EQ(reqs[1].param("parent"), "200");
}

TEST(SendComment, CodeTable) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {-101, "账号未登录"},
      {-111, "CSRF验证失败"},
      {12002, "评论区已关闭"},
      {12003, "禁止回复"},
      {12006, "没有该评论"},
      {12009, "评论主体类型不合法: 1"},
      {12015, "需要验证码"},
      {12016, "评论内容包含敏感信息"},
      {12025, "评论字数过多"},
      {12051, "重复评论，请勿刷屏"},
      {12035, "发表评论失败: 12035 说明"},
  };
  LoggedInFixture f;
  for (const auto& c : cases) {
    f.fake.post("/x/v2/reply/add", Reply::envelope(c.code, nullptr, "说明"));
    EXPECT_EQ(api_error_of([&] { f.client->send_comment(1, 1, "x"); }), c.text) << c.code;
  }
  EXPECT_EQ(f.fake.count("/x/v2/reply/add"), std::size(cases)) << "sent once each";
}

TEST(CommentActions, LikeAndDeleteForms) {
  LoggedInFixture f;
  f.fake.post("/x/v2/reply/action", Reply::sample("api.bilibili.com/x/v2/reply/action.json"));
  f.fake.post("/x/v2/reply/del", Reply::sample("api.bilibili.com/x/v2/reply/del.json"));
  EXPECT_EQ(f.client->like_comment(1, 1, 77, false)["code"], 0) << "the whole reply";
  EXPECT_EQ(f.client->delete_comment(1, 1, 78)["code"], 0);
  auto like = f.only("/x/v2/reply/action");
  EXPECT_EQ(like.param("action"), "0");
  EXPECT_EQ(like.param("rpid"), "77");
  EXPECT_EQ(like.param("csrf"), "jct42");
  auto del = f.only("/x/v2/reply/del");
  EXPECT_EQ(del.param("rpid"), "78");
  EXPECT_EQ(del.param("type"), "1");

  f.fake.post("/x/v2/reply/action", Reply::envelope(12006, nullptr, "没有该评论"));
  EXPECT_EQ(api_error_of([&] { f.client->like_comment(1, 1, 77); }),
            "评论点赞操作失败: 12006 没有该评论");
  f.fake.post("/x/v2/reply/del", Reply::envelope(-403, nullptr, "权限不足"));
  EXPECT_EQ(api_error_of([&] { f.client->delete_comment(1, 1, 78); }), "删除评论失败: -403 权限不足");
}

TEST(Emotes, PanelOfTheBusiness) {
  LoggedInFixture f;
  f.fake.get("/x/emote/user/panel/web",
             Reply::sample("api.bilibili.com/x/emote/user/panel/web.json"));
  EXPECT_TRUE(f.client->get_emote_list()["packages"].is_array());
  EXPECT_EQ(f.only("/x/emote/user/panel/web").param("business"), "reply");
  f.fake.get("/x/emote/user/panel/web", Reply::envelope(-400, nullptr, "business 错误"));
  EXPECT_EQ(api_error_of([&] { f.client->get_emote_list("dynamic"); }),
            "获取表情包列表失败: business 错误");
}

TEST(Dynamics, FeedParametersAndHeaders) {
  LoggedInFixture f;
  f.fake.get("/x/polymer/web-dynamic/v1/feed/all",
             Reply::sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json"));
  Json feed = f.client->get_dynamic_all();
  EXPECT_TRUE(feed.contains("items") && feed.contains("offset") && feed.contains("has_more"));
  f.client->get_dynamic_all("video", "917267429918998528", 3);
  auto reqs = f.fake.requests_to("/x/polymer/web-dynamic/v1/feed/all");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].param("type"), "all");
  EXPECT_EQ(reqs[0].param("page"), "1");
  EXPECT_FALSE(reqs[0].has_param("offset"));
  EXPECT_EQ(reqs[0].param("timezone_offset"), "-480");
  EXPECT_EQ(reqs[0].param("platform"), "web");
  EXPECT_EQ(reqs[0].param("features"),
            "itemOpusStyle,opusBigCover,onlyfansVote,endFooterHidden,decorationCard,"
            "onlyfansAssetsV2,ugcDelete,onlyfansQaCard,commentsNewVersion");
  EXPECT_EQ(reqs[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
  EXPECT_EQ(reqs[0].header("Referer"), "https://www.bilibili.com/");
  EXPECT_EQ(reqs[1].param("type"), "video");
  EXPECT_EQ(reqs[1].param("offset"), "917267429918998528");
  EXPECT_EQ(reqs[1].param("page"), "3");
  f.fake.get("/x/polymer/web-dynamic/v1/feed/all", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->get_dynamic_all(); }), "获取动态列表失败: 账号未登录");
}

TEST(Dynamics, LikeNeedsTheOwnMid) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.fake.on("POST", "api.vc.bilibili.com", "/dynamic_like/v1/dynamic_like/thumb",
            Reply::sample("api.vc.bilibili.com/dynamic_like/v1/dynamic_like/thumb.json"));
  const std::int64_t id = 917267429918998528;  // beyond 2^53
  f.client->like_dynamic(id);
  f.client->like_dynamic(id, false);
  auto reqs = f.fake.requests_to("/dynamic_like/v1/dynamic_like/thumb");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].host, "api.vc.bilibili.com");
  EXPECT_EQ(reqs[0].param("uid"), "293793435");
  EXPECT_EQ(reqs[0].param("dynamic_id"), "917267429918998528");
  EXPECT_EQ(reqs[0].param("up"), "1");
  EXPECT_EQ(reqs[0].param("csrf"), "jct42");
  EXPECT_EQ(reqs[0].param("csrf_token"), "jct42");
  EXPECT_EQ(reqs[1].param("up"), "2");

  f.fake.on("POST", "api.vc.bilibili.com", "/dynamic_like/v1/dynamic_like/thumb",
            Reply::json({{"code", 1100405}, {"msg", "重复点赞"}, {"message", "重复点赞"}}));
  EXPECT_EQ(api_error_of([&] { f.client->like_dynamic(id); }), "动态点赞操作失败: 重复点赞");

  LoggedInFixture g;
  g.fake.get("/x/web-interface/nav",
             Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  EXPECT_EQ(api_error_of([&] { g.client->like_dynamic(id); }), "账号未登录");
  EXPECT_EQ(g.fake.count("/dynamic_like/v1/dynamic_like/thumb"), 0u);
}

TEST(Dynamics, RepostDefaultsTheText) {
  LoggedInFixture f;
  f.fake.on("POST", "api.vc.bilibili.com", "/dynamic_repost/v1/dynamic_repost/repost",
            Reply::envelope(0, Json::object()));
  EXPECT_EQ(f.client->repost_dynamic(42)["code"], 0);
  f.client->repost_dynamic(42, "转发 一下");
  auto reqs = f.fake.requests_to("/dynamic_repost/v1/dynamic_repost/repost");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].host, "api.vc.bilibili.com");
  EXPECT_EQ(reqs[0].param("content"), "转发动态");
  EXPECT_EQ(reqs[0].param("extension"), R"({"emoji_type":1})");
  EXPECT_EQ(reqs[0].param("dynamic_id"), "42");
  EXPECT_EQ(reqs[0].param("csrf_token"), "jct42");
  EXPECT_EQ(reqs[0].param("csrf"), "jct42");
  EXPECT_EQ(reqs[1].param("content"), "转发 一下");
  f.fake.on("POST", "api.vc.bilibili.com", "/dynamic_repost/v1/dynamic_repost/repost",
            Reply::json({{"code", -1}, {"msg", "动态不存在"}}));
  EXPECT_EQ(api_error_of([&] { f.client->repost_dynamic(42); }), "转发动态失败: 动态不存在");
}

TEST(Articles, ListParameters) {
  LoggedInFixture f;
  f.fake.get("/x/space/article", Reply::sample("api.bilibili.com/x/space/article.json"));
  Json data = f.client->get_article_list(293793435);
  EXPECT_TRUE(data.contains("articles") && data.contains("count"));
  auto r = f.only("/x/space/article");
  EXPECT_EQ(r.param("mid"), "293793435");
  EXPECT_EQ(r.param("pn"), "1");
  EXPECT_EQ(r.param("ps"), "30");
  EXPECT_EQ(r.param("sort"), "publish_time");
  f.fake.get("/x/space/article", Reply::envelope(-400, nullptr, "请求错误"));
  EXPECT_EQ(api_error_of([&] { f.client->get_article_list(1, 2, 10, "view"); }),
            "获取文章列表失败: 请求错误");
}
