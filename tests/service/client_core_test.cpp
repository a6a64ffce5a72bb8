// The retrying request, the anti-412 rotation, cookies and sharing one client
// between threads, against the fake service over real libcurl and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service/bili_api.h"
#include "service/internal/client_core.h"
#include "service/hash.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"
#include "support/unrelated_ca.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;
using vorlent::testing::api_error_of;

namespace {

const std::string kPath = "/x/test/endpoint";
const std::string kUrl = "https://api.bilibili.com" + kPath;

using Fixture = vorlent::testing::ClientFixture;

Reply cut() {
  Reply r = Reply::json({{"code", 0}, {"data", std::string(4000, 'x')}});
  r.cut_transfer = true;
  return r;
}

Reply truncated_json() { return Reply::text(R"({"code":0,"data":{"a)", "application/json"); }

}  // namespace

// Each row: the replies in order, then the outcome.
TEST(RetryingRequest, ScriptedReplySequences) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string error;  // empty: success
    size_t requests;
    std::vector<double> pauses;
  };
  std::vector<Case> cases = {
      {"503 then 200", {Reply::status_only(503), Reply::envelope(0, {{"v", 1}})}, "", 2, {0.5}},
      {"five 503", {Reply::status_only(503)}, "HTTP 503", 5, {0.5, 1, 2, 4}},
      {"one 412", {Reply::status_only(412), Reply::envelope(0)}, "HTTP 412", 1, {}},
      {"one 404", {Reply::status_only(404), Reply::envelope(0)}, "HTTP 404", 1, {}},
      {"502 then transport failures", {Reply::status_only(502), cut()}, "HTTP 502", 5, {0.5, 1, 2, 4}},
      {"truncated JSON five times", {truncated_json()}, "服务器回复不是有效的JSON（HTTP 200）", 5, {0.5, 1, 2, 4}},
      {"429 then 500 then 200",
       {Reply::status_only(429), Reply::status_only(500), Reply::envelope(0)}, "", 3, {0.5, 1}},
  };
  for (auto& c : cases) {
    Fixture f;
    f.fake.on("GET", "api.bilibili.com", kPath, c.replies);
    std::string error;
    try {
      auto [json, status] = core_of(*f.client)._get_json_with_retry(kUrl);
      EXPECT_EQ(status, 200) << c.name;
      EXPECT_EQ(json.value("code", -1), 0) << c.name;
    } catch (const BiliApiError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(f.fake.count(kPath), c.requests) << c.name;
    EXPECT_EQ(f.rt.sleeps(), c.pauses) << c.name;
  }
}

TEST(RetryingRequest, PauseIncludesTheRandomPart) {
  Fixture f;
  f.rt.set_uniform(0.999);
  f.fake.on("GET", "api.bilibili.com", kPath, {Reply::status_only(503), Reply::envelope(0)});
  core_of(*f.client)._get_json_with_retry(kUrl);
  ASSERT_EQ(f.rt.sleeps().size(), 1u);
  EXPECT_GE(f.rt.sleeps()[0], 0.5);
  EXPECT_LT(f.rt.sleeps()[0], 0.7);
}

TEST(RetryingRequest, RefusedConnectionOnEveryTry) {
  FakeRuntime rt;
  auto cfg = std::make_shared<NetworkConfig>(*NetworkConfig::defaults());
  cfg->pins["api.bilibili.com"] = "127.0.0.1:" + std::to_string(vorlent::testing::unused_loopback_port());
  BiliClient client(std::nullopt, 4, 0.5, rt.runtime(), cfg);
  try {
    core_of(client)._get_json_with_retry(kUrl);
    FAIL() << "no error";
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "网络请求失败，请检查网络连接");
  }
  EXPECT_EQ(rt.sleeps(), (std::vector<double>{0.5, 1, 2, 4}));
}

// A secure connection that cannot be made is said as one, after every try,
// by a call and by the key request before a signed one: checking the
// network would not mend it.
TEST(RetryingRequest, TlsFailuresSayWhatFailedAfterEveryTry) {
  FakeService fake;
  fake.get(kPath, Reply::envelope(0));
  fake.with_wbi_keys();
  vorlent::testing::TempFolder folder("tls-failures");
  vorlent::testing::write_unrelated_ca(folder / "unrelated-ca.pem");
  const struct {
    const char* name;
    std::string ca_file;
    std::string reason;
  } cases[] = {
      {"a CA file that is not there", (folder / "absent-ca.pem").string(),
       "安全连接无法建立：用来验证服务器证书的 CA 证书文件缺失或无法读取"},
      {"a CA that did not sign the certificate", (folder / "unrelated-ca.pem").string(),
       "安全连接无法建立：服务器的证书未通过验证"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRuntime rt;
    auto cfg = std::make_shared<NetworkConfig>(*fake.config());
    cfg->ca_file = c.ca_file;
    BiliClient client(std::nullopt, 2, 0.5, rt.runtime(), cfg);
    EXPECT_EQ(api_error_of([&] { core_of(client)._get_json_with_retry(kUrl); }), "网络请求失败：" + c.reason);
    EXPECT_EQ(rt.sleeps().size(), 2u);
    EXPECT_EQ(api_error_of([&] { core_of(client)._add_wbi_sign({}); }), "NAV 请求失败：" + c.reason);
    EXPECT_EQ(rt.sleeps().size(), 4u);
    EXPECT_TRUE(fake.requests().empty());
  }
}

TEST(RetryingRequest, NonJsonBodyBecomesRawAndFailsTheEnvelope) {
  Fixture f;
  f.fake.get(kPath, Reply::text("<html>hello</html>"));
  auto [json, status] = core_of(*f.client)._get_json_with_retry(kUrl);
  EXPECT_EQ(json, (Json{{"raw", "<html>hello</html>"}}));
  EXPECT_EQ(f.fake.count(kPath), 1u);
  try {
    ApiFamily::_payload(json, "获取视频信息");
    FAIL();
  } catch (const BiliApiError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("获取视频信息失败: ", 0), 0u);
  }
}

TEST(RetryingRequest, JsonInAnotherContentTypeIsAccepted) {
  Fixture f;
  f.fake.get(kPath, Reply::text(R"({"code":0,"data":{"n":1}})", "text/plain"));
  EXPECT_EQ(core_of(*f.client)._get_json_with_retry(kUrl).first["data"]["n"], 1);
}

TEST(RetryingRequest, PostSendsAFormOrAJsonBody) {
  Fixture f;
  f.fake.post(kPath, Reply::envelope(0));
  core_of(*f.client)._post_json_with_retry(kUrl, Params{{"a", "x y"}, {"b", 2}});
  core_of(*f.client)._post_json_with_retry(kUrl, std::nullopt, Json{{"k", "中"}});
  auto reqs = f.fake.requests_to(kPath);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "a=x+y&b=2");
  EXPECT_NE(reqs[0].header("Content-Type").find("application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_EQ(Json::parse(reqs[1].body)["k"], "中");
  EXPECT_NE(reqs[1].header("Content-Type").find("application/json"), std::string::npos);
}

TEST(RetryingRequest, EncodedRepliesAreDecoded) {
  using E = Reply::Encoding;
  for (E e : {E::Gzip, E::Zlib, E::RawDeflate, E::Brotli}) {
    Fixture f;
    f.fake.get(kPath, Reply::envelope(0, {{"text", "弹幕"}}).encoded(e));
    EXPECT_EQ(core_of(*f.client)._get_json_with_retry(kUrl).first["data"]["text"], "弹幕") << int(e);
  }
  // Every Content-Encoding header counts, in order; a gzip member may only be
  // followed by another, else the body is refused like a cut one.
  for (const auto& c : vorlent::testing::coded_bodies(Reply::envelope(0, {{"text", "弹幕"}}).body)) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake.get(kPath, vorlent::testing::coded_reply(c, "application/json"));
    if (c.read) {
      EXPECT_EQ(core_of(*f.client)._get_json_with_retry(kUrl).first["data"]["text"], "弹幕");
    } else {
      EXPECT_EQ(api_error_of([&] { core_of(*f.client)._get_json_with_retry(kUrl); }),
                "网络请求失败，请检查网络连接");
      EXPECT_EQ(f.fake.count(kPath), 5u);
    }
  }
}

TEST(Headers, DefaultsAndCallHeadersMergeCaseInsensitively) {
  Fixture f;
  f.fake.get(kPath, Reply::envelope(0));
  core_of(*f.client)._get_json_with_retry(kUrl, {{"q", "1"}}, {{"referer", "https://space.bilibili.com/"}});
  auto r = f.fake.requests_to(kPath).at(0);
  EXPECT_EQ(r.header_count("Referer"), 1);
  EXPECT_EQ(r.header("Referer"), "https://space.bilibili.com/");
  EXPECT_EQ(r.header("Origin"), "https://www.bilibili.com");
  EXPECT_EQ(r.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_NE(r.header("User-Agent").find("Chrome/123.0.0.0"), std::string::npos);
  EXPECT_EQ(r.host, "api.bilibili.com");
  EXPECT_EQ(r.param("q"), "1");
}

TEST(AntiFourTwelve, RotatesResignsAndPauses) {
  Fixture f;
  f.fake.with_wbi_keys();
  f.fake.on("GET", "api.bilibili.com", kPath, {Reply::status_only(412), Reply::envelope(0, {{"ok", true}})});
  std::string buvid_before = f.client->get_buvid();
  int built = 0;
  Json j = core_of(*f.client)._call_with_anti_412(kUrl, [&] {
    ++built;
    f.rt.advance(7);  // a fresh time for every attempt
    return Params{{"keyword", "a b"}};
  });
  EXPECT_EQ(j["data"]["ok"], true);
  EXPECT_EQ(built, 2);
  EXPECT_EQ(f.rt.sleeps(), (std::vector<double>{0.5}));
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 2u) << "the key is fetched again";
  auto reqs = f.fake.requests_to(kPath);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].cookies.at("buvid3"), buvid_before);
  EXPECT_NE(reqs[1].cookies.at("buvid3"), buvid_before);
  EXPECT_EQ(reqs[1].cookies.at("buvid3").size(), 37u);
  EXPECT_NE(reqs[0].param("wts"), reqs[1].param("wts"));
  EXPECT_NE(reqs[0].param("w_rid"), reqs[1].param("w_rid"));
  EXPECT_EQ(reqs[1].param("keyword"), "a b");
}

TEST(AntiFourTwelve, FiveRefusalsEndInHttp412) {
  Fixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kPath, Reply::status_only(412));
  try {
    core_of(*f.client)._call_with_anti_412(kUrl, [] { return Params{}; });
    FAIL();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "HTTP 412");
  }
  EXPECT_EQ(f.fake.count(kPath), 5u);
  EXPECT_EQ(f.rt.sleeps(), (std::vector<double>{0.5, 1, 2, 4}));
}

TEST(AntiFourTwelve, OtherErrorsAreRaisedAtOnceAndEnvelopesPassThrough) {
  Fixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kPath, Reply::status_only(404));
  EXPECT_THROW(core_of(*f.client)._call_with_anti_412(kUrl, [] { return Params{}; }), BiliApiError);
  EXPECT_EQ(f.fake.count(kPath), 1u);
  f.fake.get(kPath, Reply::envelope(-400, nullptr, "bad"));
  EXPECT_EQ(core_of(*f.client)._call_with_anti_412(kUrl, [] { return Params{}; })["code"], -400);
}

TEST(WbiSignerFetch, KnownAnswerThroughTheFake) {
  Fixture f;
  f.fake.with_wbi_keys();
  f.rt.set_time(1702204169);
  Params in{{"foo", "114"}, {"bar", "514"}, {"zab", 1919810}};
  Params out = core_of(*f.client)._add_wbi_sign(in);
  EXPECT_EQ(out["w_rid"], "8f6f2b5b3d485fe1886cec6a0be8c5d4");
  EXPECT_EQ(out["wts"], 1702204169);
  EXPECT_EQ(in.size(), 3u);
  core_of(*f.client)._add_wbi_sign({});
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 1u) << "the key is cached";
}

TEST(WbiSignerFetch, EncodingCases) {
  Fixture f;
  f.fake.with_wbi_keys();
  const std::string mixin = "ea1db124af3c7062474693fa704f4ff8";
  struct Case {
    Params in;
    std::string canonical;  // without wts
  } cases[] = {
      {{}, ""},
      {{{"v", "a(b)!c*"}}, "v=abc&"},
      {{{"v", "a b"}}, "v=a+b&"},
      {{{"v", "中"}}, "v=%E4%B8%AD&"},
      {{{"v", "a/b~"}}, "v=a%2Fb~&"},
      {{{"b", "1"}, {"A", "2"}}, "A=2&b=1&"},
      {{{"n", nullptr}}, "n=&"},
  };
  for (const auto& c : cases) {
    Params out = core_of(*f.client)._add_wbi_sign(c.in);
    EXPECT_EQ(out["w_rid"], md5_hex(c.canonical + "wts=1702204169" + mixin)) << c.canonical;
    for (const auto& [k, v] : c.in) EXPECT_EQ(out[k], v) << "caller's values are kept";
  }
}

TEST(WbiSignerFetch, FallbackKeyRequestAndErrors) {
  Fixture f;
  f.fake.get("/x/web-interface/nav", Reply::envelope(-101, {{"isLogin", false}}));
  f.fake.get("/x/web-interface/wbi/index/top/feed/rcmd/ri",
             Reply::sample("api.bilibili.com/x/web-interface/nav.wbi.json"));
  EXPECT_EQ(core_of(*f.client).signer->get_mixin_key(), "ea1db124af3c7062474693fa704f4ff8");

  Fixture g;
  g.fake.get("/x/web-interface/nav", Reply::envelope(-101, {{"isLogin", false}}));
  try {
    core_of(*g.client)._add_wbi_sign({});
    FAIL();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "无法获取 WBI 图片 key");
  }
  EXPECT_TRUE(core_of(*g.client).signer->cached_mixin_key().empty());

  Fixture h;
  h.fake.get("/x/web-interface/nav", Reply::status_only(403));
  try {
    core_of(*h.client)._add_wbi_sign({});
    FAIL();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "NAV 请求失败：HTTP 403");
  }
}

TEST(Cookies, BaseCookiesImportExportAndCsrf) {
  Fixture f;
  auto jar = f.client->get_cookies_dict();
  ASSERT_TRUE(jar.count("buvid3"));
  EXPECT_EQ(jar["buvid3"].size(), 37u);
  EXPECT_EQ(jar["buvid3"].substr(32), "infoc");
  EXPECT_EQ(jar["b_nut"], "1702204169");
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "");

  f.client->set_cookies_from_dict({{"SESSDATA", "s%2Cx"}, {"bili_jct", "csrf123"}});
  jar = f.client->get_cookies_dict();
  EXPECT_EQ(jar["SESSDATA"], "s%2Cx");
  EXPECT_TRUE(jar.count("buvid3") && jar.count("b_nut"));
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "csrf123");
  f.client->set_cookies_from_dict({{"bili_jct", "csrf456"}});
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "csrf456") << "same name, domain and path is replaced";

  std::string b = f.client->get_buvid();
  EXPECT_EQ(f.client->get_buvid(), b);
}

// The jar and header accessors outside code uses (account switches, streams
// played outside the client) act on the session the calls go through.
TEST(Cookies, JarAndHeaderAccessorsActOnTheSessionOfTheCalls) {
  FakeService fake;
  FakeRuntime rt;
  BiliClient client(std::string("TestAgent/1.0"), 0, 0.5, rt.runtime(), fake.config());
  fake.get(kPath, Reply::envelope(0));
  client.set_cookies_from_dict({{"SESSDATA", "s1"}});
  const std::vector<Cookie> saved = client.cookies();
  ASSERT_FALSE(saved.empty());

  client.clear_cookies();
  EXPECT_TRUE(client.cookies().empty());
  core_of(client)._get_json_with_retry(kUrl);
  for (const auto& c : saved) client.set_cookie(c);
  core_of(client)._get_json_with_retry(kUrl);

  auto sent = fake.requests_to(kPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].cookies.empty()) << "a cleared jar sends nothing";
  EXPECT_EQ(sent[1].cookies.at("SESSDATA"), "s1");
  EXPECT_EQ(client.get_cookies_dict(), (StringMap{{"SESSDATA", "s1"},
                                                  {"buvid3", sent[1].cookies.at("buvid3")},
                                                  {"b_nut", sent[1].cookies.at("b_nut")}}));
  std::string ua;
  for (const auto& [name, value] : client.default_headers())
    if (name == "User-Agent") ua = value;
  EXPECT_EQ(ua, "TestAgent/1.0");
  EXPECT_EQ(sent[1].header("User-Agent"), ua);
}

TEST(Cookies, ReplyCookiesLandInTheJarAndGoOnlyToServiceHosts) {
  Fixture f;
  Reply poll = Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.json");
  poll.encoded(Reply::Encoding::Brotli)
      .with_cookie("SESSDATA=abc123; Path=/; Domain=bilibili.com; HttpOnly; Secure")
      .with_cookie("bili_jct=jct999; Path=/; Domain=bilibili.com")
      .with_cookie("DedeUserID=42; Path=/; Domain=bilibili.com");
  f.fake.on("GET", "passport.bilibili.com", "/x/passport-login/web/qrcode/poll", poll);
  f.fake.on("GET", "api.live.bilibili.com", "/probe", Reply::envelope(0));
  f.fake.on("GET", "i0.hdslb.com", "/probe", Reply::envelope(0));

  auto [json, status] = core_of(*f.client)._get_json_with_retry(
      "https://passport.bilibili.com/x/passport-login/web/qrcode/poll", {{"qrcode_key", "k"}});
  EXPECT_EQ(json["data"]["code"], 0);
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "jct999");
  EXPECT_EQ(f.client->get_cookies_dict()["SESSDATA"], "abc123");

  core_of(*f.client)._get_json_with_retry("https://api.live.bilibili.com/probe");
  core_of(*f.client)._get_json_with_retry("https://i0.hdslb.com/probe");
  auto live = f.fake.requests_to("/probe");
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].cookies.at("SESSDATA"), "abc123");
  EXPECT_EQ(live[0].cookies.at("DedeUserID"), "42");
  EXPECT_TRUE(live[1].cookies.empty()) << "no service cookie leaves the service domain";
}

TEST(Transport, RedirectsToPlainHttpAreRefused) {
  Fixture f;
  f.fake.get(kPath, Reply::status_only(302).with_header("Location", "http://www.bilibili.com/x"));
  HttpRequest req;
  req.url = kUrl;
  EXPECT_THROW(core_of(*f.client).sess->send(req), HttpError);
}

TEST(Transport, UntrustedCertificateIsRefused) {
  FakeService fake;
  auto cfg = std::make_shared<NetworkConfig>(*fake.config());
  cfg->ca_file.clear();  // the system bundle does not know the test certificate
  FakeRuntime rt;
  BiliClient client(std::nullopt, 0, 0.5, rt.runtime(), cfg);
  fake.get(kPath, Reply::envelope(0));
  EXPECT_THROW(core_of(client)._get_json_with_retry(kUrl), BiliApiError);
  EXPECT_EQ(fake.count(kPath), 0u);
}

TEST(Secrets, NeverOnStandardOutput) {
  FakeRuntime rt;
  auto cfg = std::make_shared<NetworkConfig>(*NetworkConfig::defaults());
  cfg->pins["api.bilibili.com"] = "127.0.0.1:" + std::to_string(vorlent::testing::unused_loopback_port());
  BiliClient client(std::nullopt, 1, 0.5, rt.runtime(), cfg);
  client.set_cookies_from_dict({{"SESSDATA", "SESSSECRET"}, {"bili_jct", "JCTSECRET"}});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(core_of(client)._get_json_with_retry(kUrl + "?csrf=JCTSECRET&access_key=AKSECRET",
                                           {{"access_key", "AKSECRET"}}),
               BiliApiError);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(out.empty());
  for (const char* secret : {"JCTSECRET", "AKSECRET", "SESSSECRET"})
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
}

TEST(Secrets, ParseErrorsDoNotQuoteTheBody) {
  Fixture f;
  f.fake.post(kPath, Reply::text("TOKEN=BODYSECRET not json", "text/plain"));
  try {
    core_of(*f.client)._direct_post(kUrl, {{"a", "1"}});
    FAIL();
  } catch (const JsonParseError& e) {
    EXPECT_EQ(std::string(e.what()).find("BODYSECRET"), std::string::npos);
  }
}

TEST(Concurrency, EightThreadsShareOneClientAndItsConnections) {
  Fixture f;
  f.fake.get(kPath, Reply::envelope(0, {{"ok", 1}}));
  core_of(*f.client)._get_json_with_retry(kUrl);  // warm up the TLS session
  constexpr int kThreads = 8, kCalls = 25;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        try {
          if (i % 5 == 0) f.client->set_cookies_from_dict({{"t" + std::to_string(t), std::to_string(i)}});
          if (core_of(*f.client)._get_json_with_retry(kUrl, {{"i", i}}).first["data"]["ok"] == 1) ++ok;
        } catch (...) {
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads * kCalls);
  EXPECT_LE(f.fake.connections(), static_cast<size_t>(kThreads + 2))
      << "connections are reused across requests and threads";
  EXPECT_EQ(f.client->get_cookies_dict().size(), 2u + kThreads);
}
