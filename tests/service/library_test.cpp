// The account's library calls: likes, coins, triple likes, history and the
// saved position, position reports, to-view, records and favourite folders,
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

// Used as the key of a pin, so it must equal the host name that the client connects to.
const std::string kApi = "api.bilibili.com";

using vorlent::testing::api_error_of;

// Builds one entry of a history list. A cid of 0 leaves the key out, to stand for an entry without
// one, while an empty bvid is still written. The progress sits beside the inner "history" object,
// not in it.
Json history_entry(const std::string& bvid, std::int64_t oid, std::int64_t cid,
                   std::int64_t progress, const std::string& business = "archive") {
  Json h{{"bvid", bvid}, {"oid", oid}, {"business", business}};
  if (cid != 0) h["cid"] = cid;
  return Json{{"history", h}, {"progress", progress}};
}

Reply history_reply(Json list) {
  return Reply::envelope(0, {{"cursor", {{"max", 1}}}, {"list", std::move(list)}});
}

}  // namespace

TEST(SavedPosition, FromTheFirstHistoryPage) {
  // An aid of 0, an empty bvid or a cid of 0 means that the caller does not give that value.
  struct Case {
    const char* name;
    Reply reply;
    std::int64_t aid;
    std::string bvid;
    std::int64_t cid;
    std::int64_t expected;
  };
  // Both entries are the same video and differ in cid and progress. Asking for cid 200 must skip
  // the first and give 77; asking without a cid takes the first and gives 5.
  const Json wrong_cid_then_right =
      Json::array({history_entry("BV1a", 11, 100, 5), history_entry("BV1a", 11, 200, 77)});
  // The lookup must not throw: an error code, an HTTP failure, a list of the wrong type and a body
  // that is not JSON all give 0, the same as no match. A stored -1 is a real value and must not
  // turn into 0. An entry without a cid matches on its aid whatever cid is asked for, here 999.
  std::vector<Case> cases = {
      {"bvid with the wrong cid, then the right one", history_reply(wrong_cid_then_right), 0,
       "BV1a", 200, 77},
      {"first match wins without a cid", history_reply(wrong_cid_then_right), 0, "BV1a", 0, 5},
      {"aid match without an entry cid", history_reply(Json::array({history_entry("", 11, 0, 42)})),
       11, "", 999, 42},
      {"progress -1 is returned as it is",
       history_reply(Json::array({history_entry("BV1a", 11, 200, -1)})), 11, "", 200, -1},
      {"no match", history_reply(Json::array({history_entry("BV1z", 12, 0, 9)})), 11, "BV1a", 0, 0},
      {"entry without progress", history_reply(Json::array({{{"history", {{"oid", 11}}}}})), 11, "",
       0, 0},
      {"a live room whose id equals the aid is not the video",
       history_reply(Json::array(
           {history_entry("", 11, 0, 30, "live"), history_entry("", 11, 0, 8, "archive")})),
       11, "", 0, 8},
      {"envelope failure", Reply::envelope(-101, nullptr, "账号未登录"), 11, "", 0, 0},
      {"HTTP failure", Reply::status_only(404), 11, "", 0, 0},
      {"malformed list", Reply::envelope(0, {{"list", "nonsense"}}), 11, "", 0, 0},
      {"not JSON", Reply::text("<html>", "text/html"), 11, "", 0, 0},
  };
  for (auto& c : cases) {
    LoggedInFixture f;
    f.fake.get("/x/web-interface/history/cursor", c.reply);
    EXPECT_EQ(f.client->get_video_progress_from_history(c.aid, c.bvid, c.cid), c.expected)
        << c.name;
    // The lookup asks for 30 entries of type archive, unlike get_history(), which by default asks
    // for 20 and sends no type.
    auto r = f.only("/x/web-interface/history/cursor");
    EXPECT_EQ(r.param("ps"), "30") << c.name;
    EXPECT_EQ(r.param("type"), "archive") << c.name;
  }
}

TEST(SavedPosition, NetworkFailureGivesZero) {
  FakeRuntime rt;
  // The defaults are copied so that the pin goes into this client's configuration alone.
  auto cfg = std::make_shared<NetworkConfig>(*NetworkConfig::defaults());
  // The API host is pinned to a loopback port that nobody listens on, so the connection itself
  // fails and no outside network is needed.
  cfg->pins[kApi] = "127.0.0.1:" + std::to_string(vorlent::testing::unused_loopback_port());
  BiliClient client(std::nullopt, 0, 0.5, rt.runtime(), cfg);
  EXPECT_EQ(client.get_video_progress_from_history(11, "BV1a", 1), 0);
}

TEST(History, ParametersSentOnlyWhenSet) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/history/cursor",
             Reply::sample("api.bilibili.com/x/web-interface/history/cursor.json"));
  Json data = f.client->get_history();
  EXPECT_EQ(data["list"].size(), 5u);
  // The arguments go in the order max, business, view_at, type and ps, as the checks on the second
  // request show.
  f.client->get_history(26193, "pgc", 1592985807, "archive", 30);
  auto reqs = f.fake.requests_to("/x/web-interface/history/cursor");
  ASSERT_EQ(reqs.size(), 2u);
  // Counting the parameters proves that the unset ones are left out altogether, not sent empty or
  // as 0.
  EXPECT_EQ(reqs[0].query.size(), 1u);
  EXPECT_EQ(reqs[0].param("ps"), "20");
  EXPECT_EQ(reqs[1].param("ps"), "30");
  EXPECT_EQ(reqs[1].param("max"), "26193");
  EXPECT_EQ(reqs[1].param("business"), "pgc");
  EXPECT_EQ(reqs[1].param("view_at"), "1592985807");
  EXPECT_EQ(reqs[1].param("type"), "archive");

  // A reply registered later for the same path takes the place of the earlier one. Many tests
  // below rely on this to go from success to failure with one client.
  f.fake.get("/x/web-interface/history/cursor", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->get_history(); }), "获取历史记录失败: 账号未登录");
}

TEST(PositionReports, WholeSecondsAndArgumentOrder) {
  LoggedInFixture f;
  f.fake.post("/x/v2/history/report", Reply::sample("api.bilibili.com/x/v2/history/report.json"));
  // The fraction is dropped, not rounded: 12.9 is sent as 12. The aid is larger than 32 bits can
  // hold, so it also shows that ids keep their full width on the way.
  Json whole = f.client->report_video_progress(114375683741573, 300, 12.9);
  EXPECT_EQ(whole["code"], 0) << "the whole reply";
  // Takes the cid first and the aid second, the reverse of report_video_progress(). Both post to
  // the same path, and this one reports position 0.
  f.client->report_play_history(/*cid=*/7, /*aid=*/9);
  auto reqs = f.fake.requests_to("/x/v2/history/report");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].param("progress"), "12");
  EXPECT_EQ(reqs[0].param("aid"), "114375683741573");
  EXPECT_EQ(reqs[0].param("cid"), "300");
  // Nothing in this test sets the token, so it comes from the logged-in fixture; the write calls
  // must copy it into their form.
  EXPECT_EQ(reqs[0].param("csrf"), "jct42");
  EXPECT_EQ(reqs[1].param("aid"), "9");
  EXPECT_EQ(reqs[1].param("cid"), "7");
  EXPECT_EQ(reqs[1].param("progress"), "0");

  f.fake.post("/x/v2/history/report", Reply::envelope(-111, nullptr, "csrf 校验失败"));
  EXPECT_EQ(api_error_of([&] { f.client->report_video_progress(1, 2, 3); }),
            "上报播放进度失败: csrf 校验失败");
}

TEST(IdChecks, RefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::function<void(BiliClient&)> call;
    const char* text;
  };
  // The other arguments are filled in where a call takes them, so the missing video id is the one
  // reason to refuse. Texts are compared exactly: the like and coin calls write theirs without
  // spaces around the ids, the others with them.
  std::vector<Case> cases = {
      {"like_video", [](BiliClient& c) { c.like_video(); }, "必须提供bvid或aid"},
      {"coin_video", [](BiliClient& c) { c.coin_video("", 0, 2, true); }, "必须提供bvid或aid"},
      {"triple_like", [](BiliClient& c) { c.triple_like(); }, "必须提供 bvid 或 aid"},
      {"add_toview", [](BiliClient& c) { c.add_toview(); }, "必须提供 bvid 或 aid"},
      {"del_toview", [](BiliClient& c) { c.del_toview(); }, "必须提供 bvid 或 aid"},
      {"add_to_favorite", [](BiliClient& c) { c.add_to_favorite("", 0, 5); },
       "必须提供 bvid 或 aid"},
      {"remove_from_favorite", [](BiliClient& c) { c.remove_from_favorite("", 0, 5, "6"); },
       "必须提供 bvid 或 aid"},
  };
  for (auto& c : cases) {
    LoggedInFixture f;
    EXPECT_EQ(api_error_of([&] { c.call(*f.client); }), c.text) << c.name;
    // The log is checked for all paths, so a lookup sent ahead of the id check would fail the test
    // as well.
    EXPECT_TRUE(f.fake.requests().empty()) << c.name;
  }
}

TEST(LikesAndCoins, FormsAndFailures) {
  LoggedInFixture f;
  f.fake.post("/x/web-interface/archive/like",
              Reply::sample("api.bilibili.com/x/web-interface/archive/like.json"));
  f.fake.post("/x/web-interface/coin/add",
              Reply::sample("api.bilibili.com/x/web-interface/coin/add.json"));
  EXPECT_TRUE(f.client->like_video("BV1a", 11));
  // The false argument takes the like back: it is sent as like=2, where a like is 1. It is not
  // sent as 0.
  EXPECT_TRUE(f.client->like_video("", 11, false));
  // The 2 is the number of coins, sent as multiply, and true becomes select_like=1.
  EXPECT_TRUE(f.client->coin_video("", 114375683741573, 2, true));
  auto likes = f.fake.requests_to("/x/web-interface/archive/like");
  ASSERT_EQ(likes.size(), 2u);
  EXPECT_EQ(likes[0].param("like"), "1");
  EXPECT_EQ(likes[0].param("bvid"), "BV1a");
  EXPECT_FALSE(likes[0].has_param("aid")) << "bvid wins over aid";
  EXPECT_EQ(likes[0].param("csrf"), "jct42");
  EXPECT_EQ(likes[1].param("like"), "2");
  EXPECT_EQ(likes[1].param("aid"), "11");
  auto coin = f.only("/x/web-interface/coin/add");
  EXPECT_EQ(coin.param("multiply"), "2");
  EXPECT_EQ(coin.param("select_like"), "1");
  EXPECT_EQ(coin.param("aid"), "114375683741573");

  f.fake.post("/x/web-interface/archive/like", Reply::envelope(65006, nullptr, "已赞过"));
  EXPECT_EQ(api_error_of([&] { f.client->like_video("BV1a"); }), "点赞失败: 已赞过");
  f.fake.post("/x/web-interface/coin/add", Reply::envelope(34005, nullptr, "超过投币上限啦~"));
  EXPECT_EQ(api_error_of([&] { f.client->coin_video("BV1a"); }), "投币失败: 超过投币上限啦~");
}

TEST(LikesAndCoins, DirectPostIsSentOnceAndParseFailuresPassThrough) {
  LoggedInFixture f;
  f.fake.post("/x/web-interface/archive/like", Reply::text("<html>busy</html>", "text/html", 503));
  // A page that is not JSON raises JsonParseError, not BiliApiError, so callers that catch just
  // the latter will not see it.
  EXPECT_THROW(f.client->like_video("BV1a"), JsonParseError);
  // A 503 must not lead to a second post. A retry would show here as a count of 2, or below as a
  // recorded sleep.
  EXPECT_EQ(f.fake.count("/x/web-interface/archive/like"), 1u);
  EXPECT_TRUE(f.rt.sleeps().empty());
  // A refusal with a JSON body is read whatever the status.
  f.fake.post("/x/web-interface/archive/like",
              Reply::json({{"code", -412}, {"message", "请求被拦截"}}, 412));
  EXPECT_EQ(api_error_of([&] { f.client->like_video("BV1a"); }), "点赞失败: 请求被拦截");
}

TEST(TripleLike, RecordAndCodeTable) {
  LoggedInFixture f;
  f.fake.post("/x/web-interface/archive/like/triple",
              Reply::sample("api.bilibili.com/x/web-interface/archive/like/triple.json"));
  Json r = f.client->triple_like("", 85440373);
  EXPECT_EQ(r, (Json{{"like", true}, {"coin", true}, {"fav", true}, {"multiply", 2}}));
  auto req = f.only("/x/web-interface/archive/like/triple");
  EXPECT_EQ(req.param("aid"), "85440373");
  EXPECT_EQ(req.param("csrf"), "jct42");
  EXPECT_FALSE(req.has_param("bvid"));

  // This reply names just one of the four fields. The client fills in the rest, so callers can
  // read all of them without checking: false for the flags and 0 for multiply.
  f.fake.post("/x/web-interface/archive/like/triple", Reply::envelope(0, {{"like", true}}));
  EXPECT_EQ(f.client->triple_like("", 1),
            (Json{{"like", true}, {"coin", false}, {"fav", false}, {"multiply", 0}}));

  // Some codes have a fixed text and ignore the message: 34005 with "x" never shows the "x". Code
  // -400 and codes without an entry, such as 10003, append the message, and an empty message
  // becomes 未知错误.
  struct Case {
    int code;
    std::string message;
    std::string text;
  } cases[] = {
      {-101, "账号未登录", "账号未登录"},
      {-111, "csrf", "CSRF验证失败"},
      {-400, "aid 错误", "请求错误: aid 错误"},
      {34005, "x", "已经投过币了，无法再次三连"},
      {71000, "x", "硬币不足"},
      {10003, "不存在该稿件", "一键三连失败: 不存在该稿件"},
      {10003, "", "一键三连失败: 未知错误"},
  };
  for (const auto& c : cases) {
    f.fake.post("/x/web-interface/archive/like/triple",
                Reply::json({{"code", c.code}, {"message", c.message}}));
    EXPECT_EQ(api_error_of([&] { f.client->triple_like("", 1); }), c.text) << c.code;
  }
}

TEST(TripleLike, BvidIsLookedUpForItsAid) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/view", Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  f.fake.post("/x/web-interface/archive/like/triple", Reply::envelope(0, {{"like", true}}));
  // The triple call goes out with an aid, so a bvid costs one view request first. The sample view
  // reply carries aid 85440373, which the post must then use.
  f.client->triple_like("BV117411r7R1");
  EXPECT_EQ(f.only("/x/web-interface/view").param("bvid"), "BV117411r7R1");
  EXPECT_EQ(f.only("/x/web-interface/archive/like/triple").param("aid"), "85440373");

  // A successful view reply without an aid is an error too. It gets the same prefix as a failed
  // lookup, such as the 404 below.
  f.fake.get("/x/web-interface/view", Reply::envelope(0, {{"title", "no aid"}}));
  EXPECT_EQ(api_error_of([&] { f.client->triple_like("BV1x"); }), "获取视频信息失败: 无法获取视频aid");
  f.fake.get("/x/web-interface/view", Reply::status_only(404));
  EXPECT_EQ(api_error_of([&] { f.client->triple_like("BV1x"); }), "获取视频信息失败: HTTP 404");
  // The one post is from the first call; neither failed lookup may reach the endpoint.
  EXPECT_EQ(f.fake.count("/x/web-interface/archive/like/triple"), 1u);
}

TEST(ToView, CallsPathsAndTexts) {
  // The failure field is just the prefix; the service's message is appended to it when compared.
  // Each call returns the whole reply, code included, even when its data is null.
  struct Case {
    const char* path;
    std::function<Json(BiliClient&)> call;
    const char* failure;
  };
  std::vector<Case> cases = {
      {"/x/v2/history/toview/add", [](BiliClient& c) { return c.add_toview("BV1a"); },
       "添加稍后再看失败: "},
      {"/x/v2/history/toview/del", [](BiliClient& c) { return c.del_toview("", 11); },
       "删除稍后再看失败: "},
      {"/x/v2/history/toview/clear", [](BiliClient& c) { return c.clear_toview(); },
       "清空稍后再看失败: "},
      {"/x/v2/history/clear", [](BiliClient& c) { return c.clear_history(); },
       "清空观看历史失败: "},
  };
  for (auto& c : cases) {
    LoggedInFixture f;
    f.fake.post(c.path, Reply::envelope(0, nullptr));
    EXPECT_EQ(c.call(*f.client)["code"], 0) << c.path << ": the whole reply";
    auto req = f.only(c.path);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.param("csrf"), "jct42") << c.path;
    f.fake.post(c.path, Reply::envelope(90001, nullptr, "列表已满"));
    EXPECT_EQ(api_error_of([&] { c.call(*f.client); }), std::string(c.failure) + "列表已满");
  }
  // With both ids given, the bvid is used and the aid is left out of the form, as with likes.
  LoggedInFixture f;
  f.fake.post("/x/v2/history/toview/add", Reply::envelope(0));
  f.client->add_toview("BV1a", 11);
  EXPECT_FALSE(f.only("/x/v2/history/toview/add").has_param("aid"));

  f.fake.get("/x/v2/history/toview", Reply::sample("api.bilibili.com/x/v2/history/toview.json"));
  // Unlike the calls in the table, this one returns the data part, so "list" is found at the top
  // level.
  EXPECT_TRUE(f.client->get_toview_list().contains("list"));
  f.fake.get("/x/v2/history/toview", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->get_toview_list(); }), "获取稍后再看失败: 账号未登录");
}

TEST(Records, OwnMidWhenAbsentAndDataAsItComes) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.fake.get("/x/space/coin/video", Reply::sample("api.bilibili.com/x/space/coin/video.json"));
  f.fake.get("/x/space/like/video", Reply::sample("api.bilibili.com/x/space/like/video.json"));
  // Without a vmid the client asks nav for its own mid, 293793435 in the sample, then requests
  // page 1 with 50 entries. The data may be a bare array or an object with a "list", and neither
  // is reshaped.
  EXPECT_TRUE(f.client->get_coin_list().is_array()) << "a bare list passes through";
  EXPECT_TRUE(f.client->get_like_list(7, 2, 10).contains("list"));
  auto coin = f.only("/x/space/coin/video");
  EXPECT_EQ(coin.param("vmid"), "293793435");
  EXPECT_EQ(coin.param("pn"), "1");
  EXPECT_EQ(coin.param("ps"), "50");
  auto like = f.only("/x/space/like/video");
  EXPECT_EQ(like.param("vmid"), "7");
  EXPECT_EQ(like.param("pn"), "2");
  EXPECT_EQ(like.param("ps"), "10");
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 1u) << "no lookup with a vmid";

  // A new client, so nothing learnt from the first nav reply can answer for the failed login.
  LoggedInFixture g;
  g.fake.get("/x/web-interface/nav",
             Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  EXPECT_EQ(api_error_of([&] { g.client->get_like_list(); }), "账号未登录");
  EXPECT_EQ(g.fake.count("/x/space/like/video"), 0u);
  // Passing vmid 3 avoids the nav lookup, so the failing nav reply above does not matter and the
  // error comes from the coin list itself.
  g.fake.get("/x/space/coin/video", Reply::envelope(53013, nullptr, "用户隐私设置未公开"));
  EXPECT_EQ(api_error_of([&] { g.client->get_coin_list(3); }), "获取投币记录失败: 用户隐私设置未公开");
}

TEST(Favorites, AddAssemblesTheFolderIds) {
  LoggedInFixture f;
  f.fake.post("/x/v3/fav/resource/deal",
              Reply::sample("api.bilibili.com/x/v3/fav/resource/deal.json"));
  // The main folder comes first and the extra ones follow: 5 with [6, 7] gives "5,6,7", and 5 with
  // the string "8" gives "5,8".
  f.client->add_to_favorite("", 1, 5, Json::array({6, 7}));
  f.client->add_to_favorite("", 1, 5, "8");
  f.client->add_to_favorite("", 1, 5);
  auto reqs = f.fake.requests_to("/x/v3/fav/resource/deal");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].param("add_media_ids"), "5,6,7");
  EXPECT_EQ(reqs[0].param("rid"), "1");
  EXPECT_EQ(reqs[0].param("type"), "2");
  EXPECT_EQ(reqs[0].param("platform"), "web");
  EXPECT_EQ(reqs[0].param("csrf"), "jct42");
  EXPECT_FALSE(reqs[0].has_param("bvid"));
  EXPECT_EQ(reqs[1].param("add_media_ids"), "5,8");
  EXPECT_EQ(reqs[2].param("add_media_ids"), "5");
  // Naming a folder must spare the request for the folder list, which serves just to find a
  // default one.
  EXPECT_EQ(f.fake.count("/x/v3/fav/folder/created/list-all"), 0u);
}

TEST(Favorites, AddFindsTheDefaultFolderAndTheAid) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.fake.get("/x/web-interface/view", Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  // The default folder is recognised by its title 默认收藏夹, not by its place: it is second here, so
  // picking the first would give 31 instead of 32.
  f.fake.get("/x/v3/fav/folder/created/list-all",
             Reply::envelope(0, {{"count", 2},
                                 {"list", Json::array({{{"id", 31}, {"title", "音乐"}},
                                                       {{"id", 32}, {"title", "默认收藏夹"}}})}}));
  f.fake.post("/x/v3/fav/resource/deal", Reply::envelope(0));
  f.client->add_to_favorite("BV117411r7R1");
  EXPECT_EQ(f.only("/x/v3/fav/folder/created/list-all").param("up_mid"), "293793435");
  auto deal = f.only("/x/v3/fav/resource/deal");
  EXPECT_EQ(deal.param("add_media_ids"), "32");
  // Given a bvid, the form carries both it and the aid looked up for it, the latter as rid. Given
  // just an aid, as in the test above, no bvid is sent.
  EXPECT_EQ(deal.param("bvid"), "BV117411r7R1");
  EXPECT_EQ(deal.param("rid"), "85440373");

  f.fake.get("/x/v3/fav/folder/created/list-all",
             Reply::envelope(0, {{"list", Json::array({{{"id", 41}, {"title", "甲"}}})}}));
  // The log still holds the deal request of the first call; clearing it leaves just the next one
  // for only() to find.
  f.fake.clear_log();
  f.client->add_to_favorite("", 3);
  EXPECT_EQ(f.only("/x/v3/fav/resource/deal").param("add_media_ids"), "41") << "else the first";

  f.fake.get("/x/v3/fav/folder/created/list-all", Reply::envelope(0, {{"list", Json::array()}}));
  EXPECT_EQ(api_error_of([&] { f.client->add_to_favorite("", 3); }), "没有可用的收藏夹");
  // Folder 5 is named, so the empty folder list plays no part and the missing aid alone causes the
  // error. This text has no prefix.
  f.fake.get("/x/web-interface/view", Reply::envelope(0, {{"title", "t"}}));
  EXPECT_EQ(api_error_of([&] { f.client->add_to_favorite("BV1x", 0, 5); }), "无法获取视频aid");
}

TEST(Favorites, AddFailureTexts) {
  // The reply is raw JSON because some rows leave fields out: a missing code is reported as -1 and
  // a missing message as 未知错误. Codes -101, -112 and 11008 add a hint in brackets; 11201 and 1 add
  // none.
  struct Case {
    Json reply;
    std::string text;
  } cases[] = {
      {{{"code", -101}, {"message", "账号未登录"}},
       "收藏视频失败: 错误码: -101, 错误信息: 账号未登录 (可能是未登录或登录状态已过期)"},
      {{{"code", -112}, {"message", "需要验证"}},
       "收藏视频失败: 错误码: -112, 错误信息: 需要验证 (可能需要验证码)"},
      {{{"code", 11008}, {"message", "x"}},
       "收藏视频失败: 错误码: 11008, 错误信息: x (视频不存在或已被删除)"},
      {{{"code", 11201}, {"message", "已经收藏过了"}},
       "收藏视频失败: 错误码: 11201, 错误信息: 已经收藏过了"},
      {{{"message", "奇怪"}}, "收藏视频失败: 错误码: -1, 错误信息: 奇怪"},
      {{{"code", 1}}, "收藏视频失败: 错误码: 1, 错误信息: 未知错误"},
  };
  for (const auto& c : cases) {
    LoggedInFixture f;
    f.fake.post("/x/v3/fav/resource/deal", Reply::json(c.reply));
    EXPECT_EQ(api_error_of([&] { f.client->add_to_favorite("", 1, 5); }), c.text);
  }
}

TEST(Favorites, RemoveNamesTheFolders) {
  LoggedInFixture f;
  f.fake.post("/x/v3/fav/resource/deal", Reply::envelope(0));
  // A folder id of 0 means none and is not listed, so the string "5,6" goes out unchanged. Below,
  // folder 4 with the mixed array [5, "6"] becomes "4,5,6".
  f.client->remove_from_favorite("", 1, 0, "5,6");
  f.client->remove_from_favorite("", 1, 4, Json::array({5, "6"}));
  auto reqs = f.fake.requests_to("/x/v3/fav/resource/deal");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].param("del_media_ids"), "5,6");
  // Removing uses the same endpoint as adding. The empty list of folders to add must still be
  // present in the form, so its presence is checked apart from its value.
  EXPECT_TRUE(reqs[0].has_param("add_media_ids"));
  EXPECT_EQ(reqs[0].param("add_media_ids"), "");
  EXPECT_EQ(reqs[0].param("rid"), "1");
  EXPECT_EQ(reqs[0].param("type"), "2");
  EXPECT_EQ(reqs[1].param("del_media_ids"), "4,5,6");
  EXPECT_EQ(f.fake.count("/x/v3/fav/folder/created/by-video"), 0u) << "no folder listing";

  f.fake.post("/x/v3/fav/resource/deal", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->remove_from_favorite("", 1, 5); }),
            "取消收藏失败: 账号未登录");
}

TEST(Favorites, RemoveListsTheFoldersOfTheVideo) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/view", Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  // Each entry names its folder under a different key: id, media_id and fid. All three must be
  // read, or a folder would be missing from the list and keep the video.
  f.fake.get(
      "/x/v3/fav/folder/created/by-video",
      Reply::envelope(0, {{"list", Json::array({{{"id", 5}}, {{"media_id", 6}}, {{"fid", 7}}})}}));
  f.fake.post("/x/v3/fav/resource/deal", Reply::envelope(0));
  // With no folder given, the client looks up the aid, asks which folders hold the video, then
  // removes it from all of them in one request.
  f.client->remove_from_favorite("BV117411r7R1");
  EXPECT_EQ(f.only("/x/v3/fav/folder/created/by-video").param("aid"), "85440373");
  auto deal = f.only("/x/v3/fav/resource/deal");
  EXPECT_EQ(deal.param("del_media_ids"), "5,6,7");
  EXPECT_EQ(deal.param("bvid"), "BV117411r7R1");

  // The by-video list refused: every own folder is named instead.
  LoggedInFixture g;
  // After this 404 the client takes its mid from nav, fetches all its own folders and names each
  // of them, in the order of the sample.
  g.fake.get("/x/v3/fav/folder/created/by-video", Reply::status_only(404));
  g.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  g.fake.get("/x/v3/fav/folder/created/list-all",
             Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
  g.fake.post("/x/v3/fav/resource/deal", Reply::envelope(0));
  g.client->remove_from_favorite("", 85440373);
  EXPECT_EQ(g.only("/x/v3/fav/resource/deal").param("del_media_ids"),
            "44233921,936347621,845218621,844998121,381779121");

  // A list that arrives but is null means that the video is in no folder. That is an error of its
  // own and not a reason to fall back, although the replies for the fallback are still registered.
  g.fake.get("/x/v3/fav/folder/created/by-video", Reply::envelope(0, {{"list", nullptr}}));
  EXPECT_EQ(api_error_of([&] { g.client->remove_from_favorite("", 1); }), "该视频不在任何收藏夹中");
  // The folder is named, so just the aid lookup can fail. This text has a space before "aid",
  // unlike the one from add_to_favorite().
  g.fake.get("/x/web-interface/view", Reply::envelope(0, {{"title", "t"}}));
  EXPECT_EQ(api_error_of([&] { g.client->remove_from_favorite("BV1x", 0, 5); }), "无法获取视频 aid");
}

TEST(Favorites, OwnFolderListNeedsALogin) {
  LoggedInFixture f;
  f.fake.get("/x/web-interface/nav",
             Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  EXPECT_EQ(api_error_of([&] { f.client->get_user_favorites(); }), "获取收藏夹列表需要用户登录");
  EXPECT_EQ(f.fake.count("/x/v3/fav/folder/created/list-all"), 0u);
  // Being marked as logged in is not enough: without a mid in the reply there is no owner to list
  // folders for, so the same error follows.
  f.fake.get("/x/web-interface/nav", Reply::envelope(0, {{"isLogin", true}}));
  EXPECT_EQ(api_error_of([&] { f.client->get_user_favorites(); }), "获取收藏夹列表需要用户登录");

  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.fake.get("/x/v3/fav/folder/created/list-all", Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->get_user_favorites(); }),
            "获取收藏夹列表失败: 错误码: -101, 错误信息: 账号未登录 (用户未登录或登录状态已过期)");
  // Given an aid, the call goes to the by-video path instead of list-all. The reply has no
  // message, which shows the substitute text, and -400 adds no hint.
  f.fake.get("/x/v3/fav/folder/created/by-video", Reply::json({{"code", -400}}));
  EXPECT_EQ(api_error_of([&] { f.client->get_user_favorites(9); }),
            "获取收藏夹列表失败: 错误码: -400, 错误信息: 未知错误");
  f.fake.get("/x/v3/fav/folder/created/list-all",
             Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
  EXPECT_EQ(f.client->get_user_favorites()["list"].size(), 5u);
}

TEST(Favorites, FolderCallsAndTheirFields) {
  LoggedInFixture f;
  f.fake.post("/x/v3/fav/folder/edit", Reply::sample("api.bilibili.com/x/v3/fav/folder/edit.json"));
  f.fake.post("/x/v3/fav/folder/del", Reply::sample("api.bilibili.com/x/v3/fav/folder/del.json"));
  f.fake.post("/x/v3/fav/folder/add", Reply::sample("api.bilibili.com/x/v3/fav/folder/add.json"));
  f.fake.get("/x/v3/fav/resource/list",
             Reply::sample("api.bilibili.com/x/v3/fav/resource/list.json"));

  f.client->rename_favorite_folder(1052622027, "新名");
  // An intro that is not passed is left out of the form, while one passed as an empty string is
  // sent empty. The two must stay apart, as the checks below demand.
  f.client->rename_favorite_folder(1052622027, "新名", "");
  auto edits = f.fake.requests_to("/x/v3/fav/folder/edit");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].param("media_id"), "1052622027");
  EXPECT_EQ(edits[0].param("title"), "新名");
  EXPECT_FALSE(edits[0].has_param("intro"));
  EXPECT_TRUE(edits[1].has_param("intro"));
  EXPECT_EQ(edits[1].param("intro"), "");

  // Returns the data part, which is a plain number here, so the result must not be treated as an
  // object.
  EXPECT_EQ(f.client->delete_favorite_folder(1052622027), 0) << "data is the number 0";
  EXPECT_EQ(f.only("/x/v3/fav/folder/del").param("media_ids"), "1052622027");

  EXPECT_TRUE(f.client->create_favorite_folder("夹子", "简介 说明").is_object());
  auto add = f.only("/x/v3/fav/folder/add");
  EXPECT_EQ(add.param("title"), "夹子");
  EXPECT_EQ(add.param("intro"), "简介 说明");
  EXPECT_EQ(add.param("csrf"), "jct42");

  // The arguments are folder, page, page size and keyword. An empty keyword is left out of the
  // query, unlike an empty intro above.
  Json page = f.client->get_favorite_videos(1052622027, 2, 20, "");
  EXPECT_EQ(int_at(member(page, "info"), "media_count"), 28) << "the folder total as it comes";
  f.client->get_favorite_videos(1052622027, 1, 20, "猫");
  auto lists = f.fake.requests_to("/x/v3/fav/resource/list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].param("media_id"), "1052622027");
  EXPECT_EQ(lists[0].param("pn"), "2");
  EXPECT_EQ(lists[0].param("order"), "mtime");
  EXPECT_EQ(lists[0].param("type"), "0");
  EXPECT_FALSE(lists[0].has_param("keyword"));
  EXPECT_EQ(lists[1].param("keyword"), "猫");

  // The calls capture the fixture by reference, so all of them run on the one client above, and
  // its success replies are replaced path by path in the loop.
  struct Case {
    const char* path;
    std::function<void()> call;
    const char* text;
  } failures[] = {
      {"/x/v3/fav/folder/edit", [&] { f.client->rename_favorite_folder(1, "x"); },
       "重命名收藏夹失败: 无权限"},
      {"/x/v3/fav/folder/del", [&] { f.client->delete_favorite_folder(1); },
       "删除收藏夹失败: 无权限"},
      {"/x/v3/fav/folder/add", [&] { f.client->create_favorite_folder("x"); },
       "创建收藏夹失败: 无权限"},
  };
  for (auto& c : failures) {
    f.fake.post(c.path, Reply::envelope(-403, nullptr, "无权限"));
    EXPECT_EQ(api_error_of(c.call), c.text);
  }
  f.fake.get("/x/v3/fav/resource/list", Reply::envelope(-403, nullptr, "无权限"));
  EXPECT_EQ(api_error_of([&] { f.client->get_favorite_videos(1); }), "获取收藏夹视频失败: 无权限");
}
