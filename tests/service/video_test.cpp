// The video endpoints against the fake service: play URL and its cid
// lookup, qualities, danmaku in every encoding, the interactive walk.
#include <gtest/gtest.h>

#include "support/client_fixture.h"

using namespace vorlent::service;
using vorlent::testing::api_error_of;
using vorlent::testing::EndpointFixture;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;
using vorlent::testing::sample_text;

namespace {

// Each path serves twice, to register the fake reply and to look up the logged requests, so both
// sides always name the same endpoint.
const std::string kView = "/x/web-interface/view";
const std::string kPlay = "/x/player/wbi/playurl";
const std::string kEdge = "/x/stein/edgeinfo_v2";

// Wraps `pages` in a code 0 reply with fixed ids, so a test that uses it varies only the page list
// the cid lookup reads.
Reply view_with_pages(Json pages) {
  return Reply::envelope(0, {{"aid", 1}, {"bvid", "BV1x"}, {"pages", std::move(pages)}});
}

}  // namespace

// Runs `get_play_url` with different id combinations. Without a cid the client must first ask the
// view endpoint and take the cid of the page it returns; with one it must go straight to the play
// endpoint.
TEST(GetPlayUrl, CidLookupAndIdParameters) {
  struct Case {
    const char* name;
    std::optional<std::string> bvid;
    std::optional<std::int64_t> aid;
    std::optional<std::int64_t> cid;
    std::string view_param;  // empty: no view request
    // The play endpoint takes the numeric id as `avid`, while the view endpoint takes it as `aid`,
    // hence two separate expectations per case.
    std::string id_param;
  };
  // In the third row both ids are given: bvid wins in the play request, and because cid 42 is
  // known no view request is expected. The second row needs both steps: view is asked with `aid`,
  // then play with `avid`.
  const Case cases[] = {
      {"bvid without cid", "BV1xx411c7mD", std::nullopt, std::nullopt, "bvid", "bvid"},
      {"aid only", std::nullopt, 170001, std::nullopt, "aid", "avid"},
      {"bvid and aid", "BV1xx411c7mD", 170001, 42, "", "bvid"},
      {"aid with cid", std::nullopt, 170001, 42, "", "avid"},
  };
  for (const auto& c : cases) {
    // A new fixture per case starts with an empty request log, so the counts and `at(0)` below
    // concern this case alone.
    EndpointFixture f;
    f.fake.with_wbi_keys();
    // A cid beyond 2^53 sent as a decimal text must arrive unchanged.
    f.fake.get(kView, view_with_pages(Json::array({{{"cid", "9007199254740993"}, {"page", 1}}})));
    f.fake.get(kPlay, Reply::sample("api.bilibili.com/x/player/wbi/playurl.json"));
    Json info = f.client->get_play_url(c.bvid, c.aid, c.cid, 80, 1);
    EXPECT_TRUE(info.contains("durl")) << c.name;
    auto views = f.fake.requests_to(kView);
    // The exact count matters in both directions: one lookup when the cid is missing, none when
    // the caller supplied it.
    ASSERT_EQ(views.size(), c.view_param.empty() ? 0u : 1u) << c.name;
    if (!views.empty()) {
      EXPECT_TRUE(views[0].has_param(c.view_param)) << c.name;
    }
    auto r = f.fake.requests_to(kPlay).at(0);
    // 9007199254740993 is 2^53 + 1. Passing through a double would turn it into 9007199254740992,
    // so this comparison fails if the text is ever read as a floating-point number.
    EXPECT_EQ(r.param("cid"), c.cid ? std::to_string(*c.cid) : "9007199254740993") << c.name;
    EXPECT_TRUE(r.has_param(c.id_param)) << c.name;
    // Exactly one id may go out: a case expecting `bvid` checks that `avid` is absent, and the
    // other way round.
    EXPECT_FALSE(r.has_param(c.id_param == "bvid" ? "avid" : "bvid")) << c.name;
    EXPECT_EQ(r.param("qn"), "80") << c.name;
    EXPECT_EQ(r.param("fnval"), "1") << c.name;
    // The call passes only 80 and 1 for qn and fnval; `fnver` and `fourk` are values the client
    // adds itself.
    EXPECT_EQ(r.param("fnver"), "0") << c.name;
    EXPECT_EQ(r.param("fourk"), "1") << c.name;
    EXPECT_TRUE(r.has_param("w_rid")) << c.name;
  }
}

TEST(GetPlayUrl, Failures) {
  struct Case {
    const char* name;
    Reply view;
    Reply play;
    std::string error;
  };
  // The first four rows answer the play request with code 0, so their error can only come from the
  // view step. The last two supply cid 5, which lets the call get as far as the play endpoint.
  std::vector<Case> cases = {
      {"empty pages", view_with_pages(Json::array()), Reply::envelope(0), "视频没有分P信息"},
      {"no pages", Reply::envelope(0, {{"aid", 1}}), Reply::envelope(0), "视频没有分P信息"},
      {"page without cid", view_with_pages(Json::array({{{"page", 1}}})), Reply::envelope(0),
       "无法获取cid"},
      {"view refused", Reply::envelope(-404, nullptr, "啥都木有"), Reply::envelope(0),
       "获取视频信息失败: 啥都木有"},
      {"play refused", view_with_pages(Json::array({{{"cid", 5}}})),
       Reply::envelope(-10403, nullptr, "抱歉您所在地区不可观看！"),
       "获取播放地址失败: 抱歉您所在地区不可观看！"},
      {"play 412 is not rotated", view_with_pages(Json::array({{{"cid", 5}}})),
       Reply::status_only(412), "HTTP 412"},
  };
  for (auto& c : cases) {
    EndpointFixture f;
    f.fake.with_wbi_keys();
    f.fake.get(kView, c.view);
    f.fake.get(kPlay, c.play);
    // The cid is left out so that every row goes through the view lookup first. A refusal by code
    // gets a prefix naming the failed step, while a bare HTTP status is reported without one.
    EXPECT_EQ(api_error_of([&] { f.client->get_play_url("BV1x"); }), c.error) << c.name;
    // Zero requests when the view step failed, one when the play endpoint itself refused. A second
    // one would mean the client had tried again after the refusal.
    EXPECT_LE(f.fake.count(kPlay), 1u) << c.name;
  }
  // No reply is registered here: a missing id and an empty bvid must both be rejected before
  // anything is sent, which the empty log confirms.
  EndpointFixture f;
  EXPECT_EQ(api_error_of([&] { f.client->get_play_url(); }), "必须提供 bvid 或 aid");
  EXPECT_EQ(api_error_of([&] { f.client->get_play_url(std::string()); }), "必须提供 bvid 或 aid");
  EXPECT_TRUE(f.fake.requests().empty());
}

TEST(GetPlayUrl, HeadersAreAddedEvenToANullPayload) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kPlay, Reply::envelope(0, nullptr));
  // Passing cid 7 skips the view lookup, so only the play endpoint needs a reply.
  Json info = f.client->get_play_url("BV1x", std::nullopt, 7);
  // The whole object is compared, so `_headers` must be the only key: the null payload turns into
  // an object instead of staying null.
  EXPECT_EQ(info, (Json{{"_headers",
                         {{"Referer", "https://www.bilibili.com/"},
                          {"User-Agent", kDefaultUserAgent}}}}));
}

TEST(GetPlayUrl, NullFlacAndDolbyReadAsMissingAndEmpty) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kPlay, Reply::sample("api.bilibili.com/x/player/wbi/playurl.dash.json"));
  Json info = f.client->get_play_url("BV1x", std::nullopt, 7, 80, 4048);
  // `contains` is true even for a key holding null, so the client has to remove `flac` altogether
  // for this to pass.
  EXPECT_FALSE(info["dash"].contains("flac"));
  // A null here would not equal an empty array, so callers can loop over the audio list without a
  // null check.
  EXPECT_EQ(info["dash"]["dolby"]["audio"], Json::array());
  EXPECT_FALSE(info["dash"]["video"].empty());
  EXPECT_TRUE(info.contains("_headers"));
}

TEST(GetVideoQualityInfo, PairsAndFallback) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  // Three qualities come with only two descriptions. They are paired by position, so 80 and 64 get
  // their names and 32, left without one, becomes "品质32".
  f.fake.get(kPlay, Reply::envelope(0, {{"quality", 80},
                                        {"accept_quality", {80, 64, 32}},
                                        {"accept_description", {"高清 1080P", "高清 720P"}},
                                        {"dash", {{"audio", {{{"id", 30280}}}}}}}));
  Json q = f.client->get_video_quality_info("BV1x", std::nullopt, 7);
  EXPECT_EQ(q["quality_list"], (Json{{80, "高清 1080P"}, {64, "高清 720P"}, {32, "品质32"}}));
  EXPECT_EQ(q["current_quality"], 80);
  EXPECT_EQ(q["audio_list"][0]["id"], 30280);
  auto r = f.fake.requests_to(kPlay).at(0);
  // The caller chose no quality; the client asks for 127 and fnval 16 itself when it wants the
  // list of what is available.
  EXPECT_EQ(r.param("qn"), "127");
  EXPECT_EQ(r.param("fnval"), "16");

  // The complete answer given when nothing could be fetched. Six fixed qualities, 64 as the
  // current one and an empty audio list let a caller go on without handling an error.
  Json fallback{{"quality_list",
                 {{16, "360P 流畅"}, {32, "480P 清晰"}, {64, "720P 高清"}, {80, "1080P 高清"},
                  {112, "1080P+ 高码率"}, {120, "4K 超清"}}},
                {"current_quality", 64},
                {"audio_list", Json::array()}};
  EndpointFixture g;
  g.fake.with_wbi_keys();
  g.fake.get(kPlay, Reply::status_only(404));
  // Both an HTTP failure and a call without any id end in the same fallback; neither error reaches
  // the caller.
  EXPECT_EQ(g.client->get_video_quality_info("BV1x", std::nullopt, 7), fallback);
  EXPECT_EQ(g.client->get_video_quality_info(), fallback);
  // A reply of the wrong shape also gives the fallback.
  g.fake.get(kPlay, Reply::envelope(0, {{"accept_quality", "80,64"}, {"dash", 5}}));
  Json odd = g.client->get_video_quality_info("BV1x", std::nullopt, 7);
  // `accept_quality` is a text here, not a list, so the result is an empty list and not the six
  // fixed pairs. The current quality, absent from the reply, still reads as 64.
  EXPECT_EQ(odd["quality_list"], Json::array());
  EXPECT_EQ(odd["current_quality"], 64);
}

TEST(GetDanmaku, EncodingsAndStatus) {
  using E = Reply::Encoding;
  const std::string xml = sample_text("comment.bilibili.com/cid.xml");
  // The same XML is served as a raw deflate stream, as gzip and uncompressed; the caller must get
  // identical text each time.
  for (E e : {E::RawDeflate, E::Gzip, E::None}) {
    EndpointFixture f;
    // The danmaku file is on a host of its own, so the reply is registered with an explicit host,
    // and the request's host is checked below.
    f.fake.on("GET", "comment.bilibili.com", "/144541892.xml",
              Reply::text(xml, "text/xml").encoded(e));
    EXPECT_EQ(f.client->get_danmaku(144541892), xml) << int(e);
    auto r = f.fake.requests_to("/144541892.xml").at(0);
    EXPECT_EQ(r.host, "comment.bilibili.com");
    EXPECT_EQ(r.header("Referer"), "https://www.bilibili.com/");
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  }
  EndpointFixture f;
  f.fake.on("GET", "comment.bilibili.com", "/5.xml", Reply::status_only(404));
  EXPECT_EQ(api_error_of([&] { f.client->get_danmaku(5); }), "获取弹幕失败: HTTP 404");
}

TEST(VideoLists, InfoPagesAndRelated) {
  EndpointFixture f;
  f.fake.get(kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  f.fake.get("/x/player/pagelist", Reply::sample("api.bilibili.com/x/player/pagelist.json"));
  f.fake.get("/x/web-interface/archive/related",
             Reply::sample("api.bilibili.com/x/web-interface/archive/related.json"));
  // Only the numeric id is passed, so the view request has to carry it as `aid`.
  Json info = f.client->get_video_info(std::nullopt, 85440373);
  EXPECT_EQ(info["cid"], 146044693);
  EXPECT_EQ(f.fake.requests_to(kView).at(0).param("aid"), "85440373");
  EXPECT_FALSE(BiliClient::is_interactive_video(info));  // the real reply has no attr
  EXPECT_FALSE(f.client->get_video_pagelist("BV1x").empty());
  Json related = f.client->get_video_related("BV1x");
  // Stops the test on a wrong size, because the next line reads the first element.
  ASSERT_EQ(related.size(), 4u);
  EXPECT_EQ(related[0]["aid"], 21322566);

  // A code 0 reply whose payload is not a list, be it an object or null, counts as an empty list.
  // Only a nonzero code, tested further down, raises an error.
  EndpointFixture g;
  g.fake.get("/x/player/pagelist", Reply::envelope(0, {{"not", "a list"}}));
  g.fake.get("/x/web-interface/archive/related", Reply::envelope(0, nullptr));
  g.fake.get(kView, Reply::envelope(62002, nullptr, "稿件不可见"));
  EXPECT_EQ(g.client->get_video_pagelist("BV1x"), Json::array());
  EXPECT_EQ(g.client->get_video_related("BV1x"), Json::array());
  EXPECT_EQ(api_error_of([&] { g.client->get_video_info("BV1x"); }), "获取视频信息失败: 稿件不可见");
  // Registering a path again has to replace the earlier reply: the same calls that gave empty
  // lists above must now fail.
  g.fake.get("/x/player/pagelist", Reply::envelope(-400, nullptr, "请求错误"));
  g.fake.get("/x/web-interface/archive/related", Reply::envelope(-400, nullptr, "请求错误"));
  EXPECT_EQ(api_error_of([&] { g.client->get_video_pagelist("BV1x"); }), "获取分P列表失败: 请求错误");
  EXPECT_EQ(api_error_of([&] { g.client->get_video_related("BV1x"); }), "获取相关视频失败: 请求错误");
  // All three calls share one rule and one message when neither bvid nor aid is given.
  for (auto call : std::vector<std::function<void()>>{
           [&] { g.client->get_video_info(); }, [&] { g.client->get_video_pagelist(); },
           [&] { g.client->get_video_related(); }})
    EXPECT_EQ(api_error_of(call), "必须提供 bvid 或 aid");
}

TEST(IsInteractiveVideo, RightsOrAttrBit) {
  // 16384 is 1 << 14. The added 2 sets another bit, so the check must mask and not compare: 16386
  // & 16384 is nonzero, although 16386 != 16384.
  EXPECT_TRUE(BiliClient::is_interactive_video({{"attr", 16384 + 2}}));
  EXPECT_TRUE(BiliClient::is_interactive_video({{"rights", {{"is_stein_gate", 1}}}}));
  // With neither field present the answer is false, not an exception.
  EXPECT_FALSE(BiliClient::is_interactive_video(Json::object()));
  // Both sources say no: attr 2 lacks bit 14, and the rights flag is present but 0, so its mere
  // presence must not count.
  EXPECT_FALSE(BiliClient::is_interactive_video({{"attr", 2}, {"rights", {{"is_stein_gate", 0}}}}));
}

TEST(SendDanmaku, QueryFormAndReferer) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  // The csrf value is taken from the `bili_jct` cookie; the test expects it in the query as well
  // as in the form.
  f.client->set_cookies_from_dict({{"bili_jct", "jct123"}});
  f.fake.post("/x/v2/dm/post", Reply::sample("api.bilibili.com/x/v2/dm/post.json"));
  f.client->send_danmaku(144541892, "好 & 耶", "BV1x", 170001, 1500, 16646914, 18, 5, 1);
  auto r = f.fake.requests_to("/x/v2/dm/post").at(0);
  EXPECT_EQ(r.query.find("csrf")->second, "jct123");
  EXPECT_EQ(r.query.find("web_location")->second, "1315873");
  EXPECT_TRUE(r.query.count("w_rid"));
  EXPECT_EQ(r.header("Referer"), "https://www.bilibili.com/video/BV1x/");
  EXPECT_EQ(r.header("Origin"), "https://www.bilibili.com");
  // Form fields in the service's own order, bvid winning over aid.
  const std::string prefix =
      "type=1&oid=144541892&msg=%E5%A5%BD+%26+%E8%80%B6&progress=1500&color=16646914&fontsize=18&"
      "mode=5&pool=1&rnd=";
  // The comparison stops at `rnd=` because that value changes with each call. Within the message
  // the `&` must become %26, or it would split the field in two; the spaces become `+`.
  EXPECT_EQ(r.body.substr(0, prefix.size()), prefix);
  EXPECT_NE(r.body.find("&csrf=jct123&bvid=BV1x"), std::string::npos);
  EXPECT_EQ(r.form.count("aid"), 0u);
  // The limit tells the units apart: a present-day time is about 1.7e9 in seconds and 1.7e12 in
  // milliseconds, both far below 1.6e15, so only a count in microseconds passes.
  EXPECT_GT(std::stoll(r.form.find("rnd")->second), 1'600'000'000'000'000LL);  // microseconds

  // Empties the request log so that `at(0)` is the next request. The registered reply stays and
  // answers the following call too.
  f.fake.clear_log();
  // Without a bvid the numeric id takes its place, in the form as `aid` and in the Referer with an
  // `av` prefix.
  f.client->send_danmaku(1, "x", std::nullopt, 170001);
  auto a = f.fake.requests_to("/x/v2/dm/post").at(0);
  EXPECT_EQ(a.header("Referer"), "https://www.bilibili.com/video/av170001/");
  EXPECT_EQ(a.form.find("aid")->second, "170001");

  f.fake.clear_log();
  // The HTTP status is 403 but the body is valid JSON, so the service's own message is reported
  // and not the status.
  f.fake.post("/x/v2/dm/post", Reply::json({{"code", 36703}, {"message", "发送频率过快"}}, 403));
  EXPECT_EQ(api_error_of([&] { f.client->send_danmaku(1, "x"); }), "发送弹幕失败: 发送频率过快");
  auto n = f.fake.requests_to("/x/v2/dm/post").at(0);
  // An id is optional for sending: the request goes out with neither field, and the Referer falls
  // back to the site's front page.
  EXPECT_FALSE(n.form.count("bvid") || n.form.count("aid"));
  EXPECT_EQ(n.header("Referer"), "https://www.bilibili.com/");

  f.fake.post("/x/v2/dm/post", Reply::text("<html>", "text/html", 502));
  // A body that is not JSON surfaces as a parse error, even though the status is 502.
  EXPECT_THROW(f.client->send_danmaku(1, "x"), JsonParseError);
}

TEST(InteractiveVideo, GraphVersionLookupAndParameters) {
  EndpointFixture f;
  f.fake.get(kView, Reply::envelope(0, {{"cid", 125499248}}));
  f.fake.get("/x/player/v2", Reply::sample("api.bilibili.com/x/player/v2.json"));
  f.fake.get(kEdge, Reply::sample("api.bilibili.com/x/stein/edgeinfo_v2.json"));
  // With only the aid given, three requests follow one another: the view reply yields the cid, the
  // player reply is asked for the graph version, and the edge request uses that version.
  Json data = f.client->get_interactive_video_info(73234567);
  EXPECT_TRUE(data.contains("edges"));
  EXPECT_EQ(f.fake.requests_to("/x/player/v2").at(0).param("cid"), "125499248");
  auto r = f.fake.requests_to(kEdge).at(0);
  // A prefix test: the expected text has 49 characters, fits into the first 60 and must be found
  // at position 0. It fixes the order of these parameters as well as their values.
  EXPECT_EQ(r.query_string.substr(0, 60).find("aid=73234567&platform=pc&graph_version=1&portal=0"), 0u);
  // An edge that was not given is left out of the request altogether, not sent as an empty or zero
  // value.
  EXPECT_FALSE(r.has_param("edge_id"));
  EXPECT_EQ(r.param("choices"), "");
  EXPECT_EQ(r.param("buvid"), f.client->get_buvid());
  EXPECT_EQ(r.param("screen"), "0");

  f.fake.clear_log();
  f.fake.get("/x/player/v2", Reply::envelope(0, {{"interaction", {{"graph_version", 9876}}}}));
  // Cid 11 is given, so the view lookup falls away, but the graph version is not, so the player
  // endpoint is still asked and its 9876 is passed on. The choices {1, 2} are joined with a comma.
  f.client->get_interactive_video_info(73234567, 11, 5556092, std::nullopt, {1, 2}, 3);
  EXPECT_EQ(f.fake.count(kView), 0u);
  auto s = f.fake.requests_to(kEdge).at(0);
  EXPECT_EQ(s.param("graph_version"), "9876");
  EXPECT_EQ(s.param("edge_id"), "5556092");
  EXPECT_EQ(s.param("choices"), "1,2");
  EXPECT_EQ(s.param("portal"), "3");

  f.fake.clear_log();
  // With both cid and graph version supplied, the edge request is the only one of the three that
  // remains necessary.
  f.client->get_interactive_video_info(73234567, 11, 0, 44);
  EXPECT_EQ(f.fake.count("/x/player/v2"), 0u);
  EXPECT_EQ(f.fake.requests_to(kEdge).at(0).param("graph_version"), "44");
}

TEST(InteractiveVideo, Failures) {
  EndpointFixture f;
  f.fake.get("/x/player/v2", Reply::envelope(-400, nullptr, "请求错误"));
  EXPECT_EQ(api_error_of([&] { f.client->get_interactive_video_info(1, 2); }),
            "获取播放器信息失败: 请求错误");
  // Code 0 without an interaction block lets the version lookup pass, so the next error can only
  // come from the edge endpoint.
  f.fake.get("/x/player/v2", Reply::envelope(0));
  f.fake.get(kEdge, Reply::envelope(99003, nullptr, "剧情图不存在"));
  // Asking for the choices reports the failure in the words of the info call it builds on.
  EXPECT_EQ(api_error_of([&] { f.client->get_interactive_choices(1, 2); }),
            "获取互动视频信息失败: 剧情图不存在");
  f.fake.get("/x/player/v2", Reply::text("<html>", "text/html", 502));
  // Here a 502 is reported as an HTTP error before the HTML body is parsed, unlike in
  // `send_danmaku`, where the same reply gives a parse error.
  EXPECT_EQ(api_error_of([&] { f.client->get_interactive_video_info(1, 2); }), "HTTP 502");
}

TEST(InteractiveVideo, ChoicesAndCurrentNode) {
  EndpointFixture f;
  f.fake.get("/x/player/v2", Reply::envelope(0));
  // The gaps are deliberate test data: the second question has no `pause_video`, and choice 12 has
  // neither `option` nor `is_default`. The current story entry is the second, so taking the first
  // one would show up.
  Json two_questions{
      {"title", "岔路"},
      {"edges",
       {{"questions",
         {{{"start_time_r", 300}, {"pause_video", 0},
           {"choices", {{{"id", 11}, {"option", "A"}, {"cid", 101}, {"is_default", 1}}}}},
          {{"start_time_r", 900},
           {"choices", {{{"id", 12}, {"cid", 102}}, {{"id", 13}, {"option", "C"}, {"cid", 103}}}}}}}}},
      {"story_list", {{{"cid", 1}, {"start_pos", 10}}, {{"cid", 2}, {"start_pos", 20}, {"is_current", 1}}}},
      {"edge_id", 77}};
  f.fake.get(kEdge, Reply::envelope(0, two_questions));
  Json c = f.client->get_interactive_choices(1, 2);
  // The choices of both questions end up in one list, in order. Missing fields are filled in:
  // choice 12 gets an empty option and `is_default` 0.
  EXPECT_EQ(c["choices"], (Json{{{"id", 11}, {"option", "A"}, {"cid", 101}, {"is_default", 1}},
                                {{"id", 12}, {"option", ""}, {"cid", 102}, {"is_default", 0}},
                                {{"id", 13}, {"option", "C"}, {"cid", 103}, {"is_default", 0}}}));
  // The last question decides the timing: 900 replaces the 300 of the first.
  EXPECT_EQ(c["start_time_r"], 900);
  // The first question says 0, but the second has no such field and reads as 1, and the last
  // question wins.
  EXPECT_EQ(c["pause_video"], 1);
  Json node = f.client->get_interactive_current_node(1, 2, 5);
  // The call asks for edge 5, yet the reply's own `edge_id` 77 takes precedence. Cid 2 and
  // position 20 come from the story entry marked `is_current`.
  EXPECT_EQ(node, (Json{{"title", "岔路"}, {"edge_id", 77}, {"cid", 2}, {"start_pos", 20}, {"is_leaf", 0}}));

  // An ending has no edges, title or story list, so each result below is made of defaults.
  f.fake.get(kEdge, Reply::envelope(0, {{"is_leaf", 1}}));
  EXPECT_EQ(f.client->get_interactive_choices(1, 2),
            (Json{{"choices", Json::array()}, {"start_time_r", 0}, {"pause_video", 1}}));
  // With no `edge_id` in the reply, the requested edge 5 is returned; the cid stays null because
  // no story entry is current.
  EXPECT_EQ(f.client->get_interactive_current_node(1, 2, 5),
            (Json{{"title", ""}, {"edge_id", 5}, {"cid", nullptr}, {"start_pos", 0}, {"is_leaf", 1}}));

  f.fake.get(kEdge, Reply::sample("api.bilibili.com/x/stein/edgeinfo_v2.json"));
  Json real = f.client->get_interactive_current_node(1, 2);
  EXPECT_EQ(real["edge_id"], 5556092);
  EXPECT_EQ(real["is_leaf"], 0);
}

TEST(Bangumi, InfoPlayUrlAndFollowList) {
  EndpointFixture f;
  // The payload of this endpoint sits under `result`, so the reply is written out as plain JSON.
  f.fake.get("/pgc/view/web/season", Reply::json({{"code", 0}, {"result", {{"season_id", 33}}}}));
  f.fake.get("/pgc/player/web/playurl", Reply::sample("api.bilibili.com/pgc/player/web/playurl.json"));
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.fake.get("/x/space/bangumi/follow/list", Reply::sample("api.bilibili.com/x/space/bangumi/follow/list.json"));
  EXPECT_EQ(f.client->get_bangumi_info(std::nullopt, 374717)["season_id"], 33);
  auto info_req = f.fake.requests_to("/pgc/view/web/season").at(0);
  EXPECT_EQ(info_req.param("ep_id"), "374717");
  // Only the id that was given is sent; the absent season must not appear as an empty parameter.
  EXPECT_FALSE(info_req.has_param("season_id"));
  EXPECT_EQ(api_error_of([&] { f.client->get_bangumi_info(); }), "必须提供 season_id 或 ep_id");

  Json play = f.client->get_bangumi_play_url(1, 2);
  // Unlike `get_play_url`, this call adds no `_headers` entry to its result.
  EXPECT_FALSE(play.contains("_headers"));
  auto p = f.fake.requests_to("/pgc/player/web/playurl").at(0);
  EXPECT_EQ(p.param("qn"), "80");
  EXPECT_EQ(p.param("fnval"), "16");
  EXPECT_EQ(p.param("fourk"), "1");

  Json follow = f.client->get_user_bangumi_follow(2, 3, 15, 1);
  EXPECT_TRUE(follow.contains("list"));
  auto l = f.fake.requests_to("/x/space/bangumi/follow/list").at(0);
  // The caller never passes a user id; the client takes it from the nav reply, so the account
  // lookup has to come before the list request.
  EXPECT_EQ(l.param("vmid"), "293793435");
  EXPECT_EQ(l.param("type"), "2");
  EXPECT_EQ(l.param("follow_status"), "1");

  EndpointFixture g;
  g.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  EXPECT_EQ(api_error_of([&] { g.client->get_user_bangumi_follow(); }), "账号未登录");
  // A failed account lookup ends the call: without a user id the list is never requested.
  EXPECT_EQ(g.fake.count("/x/space/bangumi/follow/list"), 0u);
  g.fake.get("/pgc/view/web/season", Reply::json({{"code", -404}, {"message", "啥都木有"}}));
  g.fake.get("/pgc/player/web/playurl", Reply::json({{"code", -10403}, {"message", "大会员专享"}}));
  EXPECT_EQ(api_error_of([&] { g.client->get_bangumi_info(5); }), "获取番剧信息失败: 啥都木有");
  EXPECT_EQ(api_error_of([&] { g.client->get_bangumi_play_url(1, 2); }), "获取番剧播放地址失败: 大会员专享");
}
