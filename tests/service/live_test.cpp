// The live endpoints: stream URL, room and anchor information, the danmaku
// server record, sending a live danmaku, areas, the area room list with its
// web fallback, followed rooms and the live-room search, against the fake.
#include <gtest/gtest.h>

#include <functional>

#include "service/app_signer.h"
#include "service/live_api.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::Reply;

namespace {

// LiveFixture::live registers its replies under this host, and the play URL test compares it with
// the host the request went to.
const std::string kLive = "api.live.bilibili.com";
// A prefix is enough for both uses: one test checks that the returned token begins with it,
// another searches captured output for it.
const std::string kToken = "gZ2Pp2T4rIc2HfD0e53FHhQAwKWjb6";  // the sample token's start

// A client and fake service for the live tests. Login happens in the constructor, before a test
// registers any reply; passing false leaves the client logged out, which the uid 0 case needs.
struct LiveFixture : vorlent::testing::ClientFixture {
  explicit LiveFixture(bool logged_in = true) {
    if (logged_in) log_in();
  }
  // Registering the same method and path again takes over from the earlier reply. Several tests
  // rely on this to turn a working endpoint into a failing one halfway through.
  void live(const std::string& method, const std::string& path, Reply reply) {
    fake.on(method, kLive, path, std::move(reply));
  }
  void live(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    fake.on(method, kLive, path, std::move(replies));
  }
};

using vorlent::testing::api_error_of;

const char* kDanmuPath = "/xlive/web-room/v1/index/getDanmuInfo";

}  // namespace

// Covers three reads of one room. Each call is checked twice, first by the value it returns from
// the sample and then by the logged request, before the same endpoints are made to fail.
TEST(LiveRoom, PlayUrlInfoAndAnchor) {
  LiveFixture f;
  f.live("GET", "/room/v1/Room/playUrl",
         Reply::sample("api.live.bilibili.com/room/v1/Room/playUrl.json"));
  f.live("GET", "/room/v1/Room/get_info",
         Reply::sample("api.live.bilibili.com/room/v1/Room/get_info.json"));
  f.live("GET", "/live_user/v1/UserInfo/get_anchor_in_room",
         Reply::sample("api.live.bilibili.com/live_user/v1/UserInfo/get_anchor_in_room.json"));

  // Only the room id is passed, so the qn and platform values checked below are the method's
  // defaults.
  Json play = f.client->get_live_room_play_url(5440);
  EXPECT_TRUE(play["durl"].is_array());
  // The expected value is the string "4", not a number, so converting the quality list to integers
  // would fail here.
  EXPECT_EQ(play["accept_quality"][0], "4") << "passes through as the service sends it";
  auto p = f.only("/room/v1/Room/playUrl");
  EXPECT_EQ(p.host, kLive);
  EXPECT_EQ(p.param("cid"), "5440");
  EXPECT_EQ(p.param("platform"), "web");
  EXPECT_EQ(p.param("qn"), "10000");
  EXPECT_EQ(p.param("https_url_req"), "1");
  EXPECT_EQ(p.param("ptype"), "16");
  EXPECT_EQ(p.header("Referer"), "https://live.bilibili.com/5440");

  // The request must carry the id as asked, 1, while room_id comes from the reply, 5440. Because
  // the two differ, a result that merely echoed the argument would be noticed.
  EXPECT_EQ(f.client->get_live_room_info(1)["room_id"], 5440);
  auto i = f.only("/room/v1/Room/get_info");
  EXPECT_EQ(i.param("room_id"), "1");
  // Room information sends the bare live page as Referer, unlike the play URL and anchor calls,
  // which put the room id at its end.
  EXPECT_EQ(i.header("Referer"), "https://live.bilibili.com/");

  EXPECT_EQ(f.client->get_live_user_info(5440)["info"]["uid"], 9617619);
  auto a = f.only("/live_user/v1/UserInfo/get_anchor_in_room");
  EXPECT_EQ(a.param("roomid"), "5440");
  EXPECT_EQ(a.header("Referer"), "https://live.bilibili.com/5440");

  // Pairs an endpoint with the call that reaches it and the full error text. The lambdas hold the
  // fixture by reference and run only inside the loop, after the failing reply is in place.
  struct Case {
    const char* path;
    std::function<void()> call;
    const char* text;
  } failures[] = {
      {"/room/v1/Room/playUrl", [&] { f.client->get_live_room_play_url(1, 400, "h5"); },
       "获取直播播放地址失败: 房间不存在"},
      {"/room/v1/Room/get_info", [&] { f.client->get_live_room_info(1); },
       "获取直播间信息失败: 房间不存在"},
      {"/live_user/v1/UserInfo/get_anchor_in_room", [&] { f.client->get_live_user_info(1); },
       "获取主播信息失败: 房间不存在"},
  };
  for (auto& c : failures) {
    // The live host puts its text in msg as well; message may be empty.
    f.live("GET", c.path, Reply::json({{"code", 1}, {"message", ""}, {"msg", "房间不存在"}}));
    // Each method adds its own prefix to the service's text. With message empty, the part after
    // the colon can only have come from msg.
    EXPECT_EQ(api_error_of(c.call), c.text) << c.path;
  }
}

// One call draws on two endpoints: nav supplies the account's uid and the signing keys, then
// getDanmuInfo is requested with the signature. The uid is added to the record the service
// returned.
TEST(DanmuInfoRecord, SignedWithTheOwnUid) {
  LiveFixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.live("GET", kDanmuPath,
         Reply::sample("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json"));
  // The clock is fixed before the call because both the signature's wts and the b_nut cookie are
  // taken from it, and both are compared with this number below.
  f.rt.set_time(1700000000);
  DanmuInfo info = f.client->get_live_danmu_info(5440);
  EXPECT_EQ(info["uid"], 293793435);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; a
  // token found later in the string gives npos and fails.
  EXPECT_EQ(info["token"].get<std::string>().rfind(kToken, 0), 0u);
  EXPECT_EQ(info["host_list"][0]["host"], "zj-cn-live-comet.chat.bilibili.com");
  EXPECT_EQ(info["host_list"][0]["wss_port"], 2245);
  EXPECT_EQ(info["max_delay"], 5000) << "other keys pass through";
  auto r = f.only(kDanmuPath);
  EXPECT_EQ(r.param("id"), "5440");
  EXPECT_EQ(r.param("type"), "0");
  // Only the presence of the signature is checked here, not its value.
  EXPECT_FALSE(r.param("w_rid").empty());
  EXPECT_EQ(r.param("wts"), "1700000000");
  EXPECT_EQ(r.header("Referer"), "https://live.bilibili.com/5440");
  EXPECT_EQ(r.cookies.at("b_nut"), "1700000000") << "base cookies refreshed";
  EXPECT_EQ(r.cookies.at("buvid3").size(), 37u);
}

// A logged-out nav reply still carries the signing keys, so its error code must not stop the
// signing. The request goes out with w_rid and only the uid falls back to 0.
TEST(DanmuInfoRecord, LoggedOutGivesUidZero) {
  LiveFixture f(/*logged_in=*/false);
  f.fake.with_wbi_keys();  // the nav reply of a logged-out session (-101)
  f.live("GET", kDanmuPath,
         Reply::sample("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json"));
  DanmuInfo info = f.client->get_live_danmu_info(5440);
  EXPECT_EQ(info["uid"], 0);
  EXPECT_FALSE(info["host_list"].empty());
  EXPECT_FALSE(f.only(kDanmuPath).param("w_rid").empty());
}

// Signing and the uid lookup fail independently, and neither may stop the danmaku server record
// from being fetched. Only an error from that endpoint itself reaches the caller.
TEST(DanmuInfoRecord, SigningFailureSendsUnsignedParameters) {
  LiveFixture f;
  // A login without WBI key names: signing fails, the account lookup works.
  f.fake.get("/x/web-interface/nav", Reply::envelope(0, {{"isLogin", true}, {"mid", 77}}));
  f.live("GET", kDanmuPath,
         Reply::sample("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json"));
  // The same nav reply serves both purposes: mid gives the uid 77, while the absent key names make
  // signing fail.
  EXPECT_EQ(f.client->get_live_danmu_info(5440)["uid"], 77);
  auto r = f.only(kDanmuPath);
  // Both signature fields must be absent together, while the plain parameters such as id still go
  // out.
  EXPECT_FALSE(r.has_param("w_rid"));
  EXPECT_FALSE(r.has_param("wts"));
  EXPECT_EQ(r.param("id"), "5440");

  // A second fixture starts with an empty request log and fresh client state, so nothing learned
  // from the nav reply above can supply a uid here.
  LiveFixture g;
  g.fake.get("/x/web-interface/nav", Reply::status_only(500));
  g.live("GET", kDanmuPath, Reply::envelope(0, {{"token", "t"}, {"host_list", Json::array()}}));
  EXPECT_EQ(g.client->get_live_danmu_info(1)["uid"], 0) << "every lookup failure gives 0";

  // The nav endpoint still answers 500 at this point, yet the error reported is the refusal by
  // getDanmuInfo, with the method's prefix in front of the service's text.
  g.live("GET", kDanmuPath, Reply::envelope(-352, nullptr, "风控校验失败"));
  EXPECT_EQ(api_error_of([&] { g.client->get_live_danmu_info(1); }),
            "获取弹幕服务器信息失败: 风控校验失败");
}

// Drives three calls into their logging or failing paths while standard output is captured, then
// searches the text for the danmaku token and the CSRF value.
TEST(DanmuInfoRecord, TokenAndCsrfNeverOnStandardOutput) {
  LiveFixture f;
  // A distinctive cookie value makes the later search meaningful, since a short one could turn up
  // in the output by chance.
  f.client->set_cookies_from_dict({{"bili_jct", "JCTSECRET"}});
  // Without key names in this reply signing fails, which is what makes the first call below write
  // to the log.
  f.fake.get("/x/web-interface/nav", Reply::envelope(0, {{"isLogin", true}, {"mid", 77}}));
  f.live("GET", kDanmuPath,
         Reply::sample("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json"));
  f.live("POST", "/msg/send", Reply::envelope(10031, nullptr, "msg in 1s"));
  // The app list's refusal sends the area call on to the web list registered next, and that switch
  // is logged too.
  f.live("GET", "/xlive/app-interface/v2/second/getList", Reply::envelope(-1, nullptr, "no"));
  f.live("GET", "/room/v3/area/getRoomList", Reply::envelope(0, {{"list", Json::array()}}));
  ::testing::internal::CaptureStdout();
  f.client->get_live_danmu_info(5440);  // logs the signing failure
  EXPECT_THROW(f.client->send_live_danmaku(5440, "hi"), BiliApiError);
  f.client->get_live_room_list_by_area(2, 86);  // logs the fallback
  std::string out = ::testing::internal::GetCapturedStdout();
  // Without this check the two searches below would also pass if nothing had been printed at all.
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find(kToken), std::string::npos) << out;
  EXPECT_EQ(out.find("JCTSECRET"), std::string::npos) << out;
}

// Compares the whole encoded body as one string, so a change in field order, encoding or a fixed
// field's value fails the test.
TEST(LiveDanmaku, FormInOrderAndHeaders) {
  LiveFixture f;
  f.live("POST", "/msg/send", Reply::sample("api.live.bilibili.com/msg/send.json"));
  f.rt.set_time(1712305278);
  // The arguments after the text are colour, font size, mode and dm_type, so 30, 4 and 1 appear
  // below as fontsize=30, mode=4 and dm_type=1.
  EXPECT_TRUE(f.client->send_live_danmaku(5440, "你好 a&b", 16711680, 30, 4, 1));
  auto r = f.only("/msg/send");
  // In msg the space becomes + and the ampersand %26, so the text cannot break the form apart. rnd
  // is the fixed clock, and the session's CSRF value is sent under two names.
  const std::string expected =
      "roomid=5440&msg=%E4%BD%A0%E5%A5%BD+a%26b&rnd=1712305278&color=16711680&fontsize=30&"
      "mode=4&bubble=0&room_type=0&jumpfrom=0&reply_mid=0&reply_attr=0&replay_dmid=&"
      "reply_type=0&reply_uname=&dm_type=1&csrf=jct42&csrf_token=jct42";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.header("Referer"), "https://live.bilibili.com/5440");
  EXPECT_EQ(r.header("Origin"), "https://live.bilibili.com");
  // Setting the form type must not add a second header beside one already present, so the count is
  // checked as well as the value.
  EXPECT_EQ(r.header_count("Content-Type"), 1);
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");

  // The short call leaves out all the optional arguments, and the values checked below are their
  // defaults.
  f.client->send_live_danmaku(5440, "x");
  auto reqs = f.fake.requests_to("/msg/send");
  // An assertion rather than an expectation, because the lines below index the second request.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].param("color"), "16777215");
  EXPECT_EQ(reqs[1].param("fontsize"), "25");
  EXPECT_EQ(reqs[1].param("mode"), "1");
  EXPECT_EQ(reqs[1].param("dm_type"), "0");
}

// Five codes have a fixed text that ignores the service's message. Any other code is shown with
// its number and that message, as 1003 is.
TEST(LiveDanmaku, SendCodeTable) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {-101, "账号未登录,无法发送弹幕"},
      {-111, "CSRF验证失败"},
      {10030, "您被禁言了"},
      {10031, "发送弹幕过于频繁"},
      {11000, "弹幕内容包含敏感词"},
      {1003, "发送弹幕失败: 1003 弹幕过长"},
  };
  LiveFixture f;
  for (const auto& c : cases) {
    f.live("POST", "/msg/send",
           Reply::json({{"code", c.code}, {"message", "弹幕过长"}, {"msg", "弹幕过长"}}));
    // The text is checked through the client and through the free function with the same inputs,
    // so the two cannot drift apart.
    EXPECT_EQ(api_error_of([&] { f.client->send_live_danmaku(1, "x"); }), c.text) << c.code;
    EXPECT_EQ(live_danmaku_send_error(c.code, "弹幕过长"), c.text);
  }
  // Six cases must leave exactly six requests. A retry after a refusal could post the same danmaku
  // twice.
  EXPECT_EQ(f.fake.count("/msg/send"), std::size(cases)) << "sent once each";
  // An HTML body with status 502 surfaces as a parse error on this POST, whereas the app room
  // list, a GET, reports its 503 as an HTTP error.
  f.live("POST", "/msg/send", Reply::text("<html>", "text/html", 502));
  EXPECT_THROW(f.client->send_live_danmaku(1, "x"), JsonParseError);
}

TEST(LiveLists, AreasFollowedAndSearch) {
  LiveFixture f;
  // The envelope's data holds another object with its own data key. The method returns the outer
  // one, so the result is still indexed by data below.
  f.live("GET", "/xlive/web-interface/v1/index/getWebAreaList",
         Reply::envelope(0, {{"data", Json::array({{{"id", 2}, {"name", "网游"}}})}}));
  f.live("GET", "/xlive/web-ucenter/v1/xfetter/GetWebList",
         Reply::sample("api.live.bilibili.com/xlive/web-ucenter/v1/xfetter/GetWebList.json"));
  // The room search goes to a WBI path on the main API host, so it needs the key reply and is
  // registered without the live helper.
  f.fake.with_wbi_keys();
  f.fake.get("/x/web-interface/wbi/search/type",
             Reply::sample("api.bilibili.com/x/web-interface/wbi/search/type.json"));

  EXPECT_EQ(f.client->get_live_area_list()["data"][0]["name"], "网游");
  auto areas = f.only("/xlive/web-interface/v1/index/getWebAreaList");
  EXPECT_EQ(areas.param("source_id"), "2");
  EXPECT_EQ(areas.header("Referer"), "https://live.bilibili.com/");

  EXPECT_TRUE(f.client->get_live_followed_list(2, 10).contains("rooms"));
  auto followed = f.only("/xlive/web-ucenter/v1/xfetter/GetWebList");
  EXPECT_EQ(followed.param("page"), "2");
  EXPECT_EQ(followed.param("page_size"), "10");
  EXPECT_EQ(followed.header("Referer"), "https://live.bilibili.com/");

  f.client->search_live_rooms("猫");
  auto search = f.only("/x/web-interface/wbi/search/type");
  // The caller gives only the keyword; the search type, page and page size are filled in by the
  // method.
  EXPECT_EQ(search.param("search_type"), "live_room");
  EXPECT_EQ(search.param("keyword"), "猫");
  EXPECT_EQ(search.param("page"), "1");
  EXPECT_EQ(search.param("page_size"), "20");

  // Code -101 passes on the service's text without a prefix, while -400 below gets the method's
  // own prefix.
  f.live("GET", "/xlive/web-ucenter/v1/xfetter/GetWebList",
         Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(api_error_of([&] { f.client->get_live_followed_list(); }), "账号未登录");
  f.live("GET", "/xlive/web-ucenter/v1/xfetter/GetWebList",
         Reply::envelope(-400, nullptr, "参数错误"));
  EXPECT_EQ(api_error_of([&] { f.client->get_live_followed_list(); }),
            "获取关注直播列表失败: 参数错误");
  f.live("GET", "/xlive/web-interface/v1/index/getWebAreaList",
         Reply::envelope(-400, nullptr, "参数错误"));
  EXPECT_EQ(api_error_of([&] { f.client->get_live_area_list(); }), "获取直播分区列表失败: 参数错误");
}

// The app endpoint is asked first, and when it answers no web request may follow. The rest checks
// the Android parameters, the signature and the headers.
TEST(AreaRoomList, AppListSignedAndAnswering) {
  LiveFixture f;
  f.live("GET", "/xlive/app-interface/v2/second/getList",
         Reply::envelope(0, {{"list", Json::array({{{"roomid", 1}}})}}));
  f.rt.set_time(1712305278);
  EXPECT_EQ(f.client->get_live_room_list_by_area(2, 86, 3, 20, "")["list"][0]["roomid"], 1);
  auto r = f.only("/xlive/app-interface/v2/second/getList");
  EXPECT_EQ(f.fake.count("/room/v3/area/getRoomList"), 0u);
  EXPECT_EQ(r.param("parent_area_id"), "2");
  EXPECT_EQ(r.param("area_id"), "86");
  EXPECT_EQ(r.param("pn"), "3");
  EXPECT_EQ(r.param("ps"), "20");
  EXPECT_EQ(r.param("sort_type"), "online") << "an empty sort type asks for online";
  EXPECT_EQ(r.param("device"), "android");
  EXPECT_EQ(r.param("mobi_app"), "android");
  EXPECT_EQ(r.param("platform"), "android");
  EXPECT_EQ(r.param("build"), "7820400");
  EXPECT_EQ(r.param("ts"), "1712305278");
  // The key pair is read from the configuration the fake uses, so the test does not repeat the key
  // or its secret.
  const AppKeyPair& pair = f.fake.config()->app_key("android");
  EXPECT_EQ(r.param("appkey"), pair.key);
  // The signature covers every parameter except itself, so it is recomputed from the query as
  // received with sign left out.
  Params unsigned_params;
  for (const auto& [k, v] : r.query)
    if (k != "sign") unsigned_params[k] = v;
  EXPECT_EQ(r.param("sign"), app_signature(unsigned_params, pair.secret, false));
  const std::string ua = r.header("User-Agent");
  // The search for each token starts just after the previous match, so the tokens must occur in
  // this order, with anything allowed between them.
  size_t at = 0;
  for (const char* token :
       {"Mozilla/5.0", "BiliDroid/7.82.0", "(", "os/android", "model/Android", "mobi_app/android",
        "build/7820400", "channel/bili", "innerVer/7820410", "osVer/14", "network/2"}) {
    size_t found = ua.find(token, at);
    // This has to stop the test on a miss: npos + 1 wraps to 0, and the next search would start
    // again from the beginning.
    ASSERT_NE(found, std::string::npos) << token << " in order in " << ua;
    at = found + 1;
  }
  EXPECT_EQ(r.header("Referer"), "https://live.bilibili.com/");
  EXPECT_EQ(r.header("app-key"), "android");
}

// Separates two kinds of failure. An error code in a well-formed reply moves the call to the web
// list; an HTTP failure is thrown and the web list is left alone.
TEST(AreaRoomList, WebFallbackOnlyOnARefusal) {
  LiveFixture f;
  f.live("GET", "/xlive/app-interface/v2/second/getList",
         Reply::envelope(-400, nullptr, "参数错误"));
  f.live("GET", "/room/v3/area/getRoomList",
         Reply::envelope(0, {{"list", Json::array({{{"roomid", 7}}})}, {"count", 1}}));
  EXPECT_EQ(f.client->get_live_room_list_by_area(2, 86, 1, 30, "")["list"][0]["roomid"], 7);
  auto web = f.only("/room/v3/area/getRoomList");
  EXPECT_EQ(web.param("platform"), "web");
  EXPECT_EQ(web.param("parent_area_id"), "2");
  EXPECT_EQ(web.param("cate_id"), "0");
  EXPECT_EQ(web.param("area_id"), "86");
  EXPECT_EQ(web.param("page"), "1");
  EXPECT_EQ(web.param("page_size"), "30");
  EXPECT_TRUE(web.has_param("sort_type"));
  // The same empty argument is turned into "online" for the app list but reaches the web list as
  // given.
  EXPECT_EQ(web.param("sort_type"), "") << "unchanged, even when empty";
  EXPECT_EQ(web.param("tag_version"), "1");
  EXPECT_EQ(web.header("Referer"), "https://live.bilibili.com/");
  EXPECT_EQ(web.header("Origin"), "https://live.bilibili.com");

  // The app list still refuses with -400, so this call falls through again. The error reported is
  // the web list's, with its code and msg.
  f.live("GET", "/room/v3/area/getRoomList",
         Reply::json({{"code", 19002005}, {"msg", "分区不存在"}}));
  EXPECT_EQ(api_error_of([&] { f.client->get_live_room_list_by_area(2, 999); }),
            "获取直播间列表失败: 19002005 分区不存在");

  LiveFixture g;
  g.live("GET", "/xlive/app-interface/v2/second/getList", Reply::status_only(503));
  // A usable web reply is registered here so that a wrong fallback would succeed, and the checks
  // below would notice it.
  g.live("GET", "/room/v3/area/getRoomList", Reply::envelope(0, {{"list", Json::array()}}));
  EXPECT_EQ(api_error_of([&] { g.client->get_live_room_list_by_area(2, 86); }), "HTTP 503");
  // The 503 is thrown only after the fifth try, so the count shows that retries were used up
  // before the error.
  EXPECT_EQ(g.fake.count("/xlive/app-interface/v2/second/getList"), 5u)
      << "the retried GET's tries";
  EXPECT_EQ(g.fake.count("/room/v3/area/getRoomList"), 0u) << "no fallback on HTTP failures";
}
