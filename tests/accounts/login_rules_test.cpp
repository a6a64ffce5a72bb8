// The login dialogs' decisions and the captcha page's texts, without windows.
#include <gtest/gtest.h>

#include "accounts/captcha_page.h"
#include "accounts/login_rules.h"
#include "accounts/qr_code.h"
#include "service/bili_api.h"

using namespace vorlent;
using namespace vorlent::accounts;

// Feeds fixed inputs to the functions behind the login dialogs and compares the texts and
// decisions they return, with no window and no request sent. The groups follow a login: QR poll
// states and phone checks, then the captcha's type reply, configuration, script and title, then
// the token exchange and the cookie jar. The captcha steps build on one another:
// parse_type_reply() gives the base for captcha_config(), whose result goes into the setup script.
// Most cases concern odd input, which must end in a fallback or an empty result.
TEST(ScanStates, EachPollCodeGivesItsLineAndPolling) {
  // Polling stops for two of these codes: 86038, where the user must refresh, and 0, which
  // confirms the login. An unlisted code such as 12345 keeps polling and shows the service's own
  // message behind a prefix.
  struct Case {
    std::int64_t code;
    std::string message, status;
    bool keep_polling, confirmed;
  } cases[] = {
      {86101, "未扫码", "等待扫码...", true, false},
      {86090, "二维码已扫码未确认", "已扫码,请在手机上确认", true, false},
      {86038, "二维码已失效", "二维码已失效,请刷新", false, false},
      {12345, "奇怪的状态", "状态: 奇怪的状态", true, false},
      {0, "", "", false, true},
  };
  for (const auto& c : cases) {
    ScanState s = scan_state(c.code, c.message);
    EXPECT_EQ(s.status, c.status) << c.code;
    EXPECT_EQ(s.keep_polling, c.keep_polling) << c.code;
    EXPECT_EQ(s.confirmed, c.confirmed) << c.code;
  }
}

TEST(ScanStates, SuccessLineNamesTheAccountOrFallsBack) {
  EXPECT_EQ(qr_success_text(service::Json{{"uname", "测试用户"}}), "测试用户 登录成功!");
  // A reply without uname gets a generic name, while no reply at all drops the name from the line.
  EXPECT_EQ(qr_success_text(service::Json::object()), "用户 登录成功!");
  EXPECT_EQ(qr_success_text(std::nullopt), "登录成功!");
}

TEST(PhoneRule, OnlyElevenDigitsAfterTrimmingAreSent) {
  // Blank input has its own prompt, also when only spaces remain to be trimmed. Three of the
  // refused rows are exactly eleven characters long but contain a plus sign, an inner space or a
  // letter, so checking the length alone would let them through.
  struct Case {
    std::string text;
    std::optional<std::string> problem;
  } cases[] = {
      {"13812345678", std::nullopt},
      {"  13812345678 \t", std::nullopt},
      {"1381234567", "请输入正确的手机号"},
      {"138123456789", "请输入正确的手机号"},
      {"+8613812345", "请输入正确的手机号"},
      {"138 1234567", "请输入正确的手机号"},
      {"1381234567a", "请输入正确的手机号"},
      // Eleven bytes, but not eleven digits.
      {"１３８１２", "请输入正确的手机号"},
      {"", "请输入手机号"},
      {"   ", "请输入手机号"},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_problem(c.text), c.problem) << "[" << c.text << "]";
}

TEST(ResendCountdown, LabelsCountDownToTheSendLabel) {
  EXPECT_EQ(resend_label(60), "重新发送(60s)");
  EXPECT_EQ(resend_label(1), "重新发送(1s)");
  EXPECT_EQ(resend_label(0), "发送验证码");
  // A countdown that has run below zero still gives the send label, not a negative number of
  // seconds.
  EXPECT_EQ(resend_label(-3), "发送验证码");
}

TEST(CaptchaTitles, SuccessErrorAndEverythingElse) {
  auto ok = read_captcha_title(R"(GEETEST_SUCCESS:{"validate":"v1","seccode":"s1|jordan","challenge":"c2"})",
                               "c-in", "tok");
  ASSERT_EQ(ok.kind, CaptchaTitle::Kind::Success);
  // The token is not in the title; it is added from the caller's argument. The challenge from the
  // title replaces the one passed in.
  EXPECT_EQ(ok.answer, (service::Json{{"validate", "v1"}, {"seccode", "s1|jordan"}, {"challenge", "c2"}, {"token", "tok"}}));

  auto no_challenge = read_captcha_title(R"(GEETEST_SUCCESS:{"validate":"v1","seccode":"s1"})", "c-in", "tok");
  ASSERT_EQ(no_challenge.kind, CaptchaTitle::Kind::Success);
  // Without a challenge in the title, the one the caller passed in is used.
  EXPECT_EQ(no_challenge.answer["challenge"], "c-in");

  // A success prefix with anything but a JSON object behind it counts as Other, not as Error, so
  // it yields neither an answer nor an error text.
  for (const char* malformed : {"GEETEST_SUCCESS:", "GEETEST_SUCCESS:{not json", "GEETEST_SUCCESS:[1,2]",
                                "GEETEST_SUCCESS:\"text\""})
    EXPECT_EQ(read_captcha_title(malformed, "c", "t").kind, CaptchaTitle::Kind::Other) << malformed;

  auto err = read_captcha_title("GEETEST_ERROR:network", "c", "t");
  EXPECT_EQ(err.kind, CaptchaTitle::Kind::Error);
  EXPECT_EQ(err.error, "network");
  EXPECT_EQ(read_captcha_title("http://127.0.0.1:19198/", "c", "t").kind, CaptchaTitle::Kind::Other);
  // The prefix is matched with its exact letter case.
  EXPECT_EQ(read_captcha_title("geetest_success:{}", "c", "t").kind, CaptchaTitle::Kind::Other);
}

TEST(CaptchaConfig, FixedMembersOverTheTypeReply) {
  auto base = parse_type_reply(
      R"(({"status":"success","data":{"type":"fullpage","gt":"old","static_servers":["static.geetest.com/"]}}))");
  ASSERT_TRUE(base);
  OrderedJson cfg = captcha_config(base, "gt1", "ch1");
  std::vector<std::string> keys;
  for (auto it = cfg.begin(); it != cfg.end(); ++it) keys.push_back(it.key());
  // The reply's members keep their place; gt is overwritten there.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "gt", "static_servers", "challenge", "offline",
                                            "new_captcha", "product", "width", "https", "protocol"}));
  EXPECT_EQ(cfg["gt"], "gt1");
  EXPECT_EQ(cfg["product"], "bind");
  EXPECT_EQ(cfg["offline"], false);

  OrderedJson alone = captcha_config(std::nullopt, "g", "c");
  // Compared as a whole text, so an added, missing or reordered member fails here. It also shows
  // that the configuration is complete without a type reply.
  EXPECT_EQ(alone.dump(), R"({"gt":"g","challenge":"c","offline":false,"new_captcha":true,"product":"bind","width":"100%","https":true,"protocol":"https://"})");
}

TEST(CaptchaConfig, TypeRepliesOfOtherShapesGiveNothing) {
  // Success without a data member gives an empty object, which differs from the empty optional
  // expected for the bodies below.
  EXPECT_EQ(*parse_type_reply(R"(({"status":"success"}))"), OrderedJson::object());
  // The parentheses are required, and a callback name before them is refused too, even when the
  // JSON inside is good. A data member that is an array also gives nothing.
  for (const char* body : {"", "()", R"({"status":"success","data":{}})", R"(({"status":"error","data":{}}))",
                           R"(({"status":"success","data":[1]}))", "(not json)",
                           R"(geetest_1({"status":"success","data":{}}))"})
    EXPECT_FALSE(parse_type_reply(body)) << body;
  std::string deep = "(" + std::string(100, '[') + std::string(100, ']') + ")";
  EXPECT_FALSE(parse_type_reply(deep));
  // The text is well formed and reports success, so its size is the only reason left to refuse it.
  std::string huge = R"(({"status":"success","data":{"x":")" + std::string(70000, 'a') + "\"}})";
  EXPECT_FALSE(parse_type_reply(huge));
}

TEST(CaptchaPage, ValuesEnterTheScriptAsJsonNotAsText) {
  // The quote would end a string literal, the closing tag would end the script element, and U+2028
  // counts as a line end in older JavaScript engines.
  const std::string hostile = "x\"; alert(1); //</script>\u2028";
  OrderedJson cfg = captcha_config(std::nullopt, hostile, hostile);
  std::string script = captcha_setup_script(hostile, cfg);
  EXPECT_EQ(script.find("alert(1); //</script>\"") , std::string::npos);
  // The true argument makes dump() escape non-ASCII characters, so U+2028 must appear in the
  // script as an escape sequence.
  EXPECT_NE(script.find(OrderedJson(hostile).dump(-1, ' ', true)), std::string::npos);
  for (unsigned char ch : script) EXPECT_LT(ch, 0x80) << "non-ASCII in the script";
  EXPECT_NE(script.find("new Geetest(config)"), std::string::npos);
}

TEST(CaptchaPage, ScriptComesFromTheStaticHostUnlessPinnedToPlainHttp) {
  auto real = service::NetworkConfig::defaults();
  EXPECT_EQ(captcha_script_url(*real), "https://static.geetest.com/static/js/fullpage.0.0.0.js");
  // A pin of the static host to plain http replaces scheme, host and port; the path of the script
  // stays the same.
  auto pinned = service::NetworkConfig::from_json_text(R"({"pins":{"static.geetest.com":"http://127.0.0.1:4567"}})");
  EXPECT_EQ(captcha_script_url(*pinned), "http://127.0.0.1:4567/static/js/fullpage.0.0.0.js");
  std::string html = captcha_page_html(captcha_script_url(*real));
  EXPECT_NE(html.find("<script src=\"https://static.geetest.com/static/js/fullpage.0.0.0.js\"></script>"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST(QrModules, SmallestVersionAtLevelH) {
  auto m = encode_qr("https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=8587cf8106a0b863c46d6bab913537f6&from=");
  ASSERT_TRUE(m);
  // 114 bytes at level H need version 10 (57 modules a side); 9 holds 98.
  EXPECT_EQ(m->width, 57);
  // One entry per module, row and column together: 57 times 57.
  EXPECT_EQ(m->dark.size(), 57u * 57u);
  // Longer than the largest QR version can hold at level H, so there is no code to return.
  EXPECT_FALSE(encode_qr(std::string(4000, 'a')));
}

TEST(UrlQuery, FirstDecodedValue) {
  // Covers percent decoding ("%2B" becomes "+"), a repeated name, where the first value wins, and
  // a fragment after the query.
  std::string url = "https://account.bilibili.com/h5/account-h5/risk?tmp_token=ab%2Bc&request_id=r1&source=risk&request_id=r2#frag";
  EXPECT_EQ(url_query_param(url, "tmp_token"), "ab+c");
  EXPECT_EQ(url_query_param(url, "request_id"), "r1");
  EXPECT_EQ(url_query_param(url, "source"), "risk");
  EXPECT_EQ(url_query_param(url, "missing"), "");
  EXPECT_EQ(url_query_param("https://x/", "a"), "");
}

TEST(ExchangeReply, IdentityNeedsBothParts) {
  // Both parts need content: a null token_info, an empty cookie_info or an empty cookies list each
  // make the answer false.
  EXPECT_TRUE(exchange_has_identity({{"token_info", {{"a", 1}}}, {"cookie_info", {{"cookies", service::Json::array({1})}}}}));
  EXPECT_FALSE(exchange_has_identity({{"token_info", {{"a", 1}}}}));
  EXPECT_FALSE(exchange_has_identity({{"token_info", {{"a", 1}}}, {"cookie_info", service::Json::object()}}));
  EXPECT_FALSE(exchange_has_identity({{"token_info", nullptr}, {"cookie_info", {{"x", 1}}}}));
  // What the client makes of a reply without cookie_info.
  EXPECT_FALSE(exchange_has_identity({{"token_info", {{"a", 1}}}, {"cookie_info", {{"cookies", service::Json::array()}}}}));
}

// An account switch replaces the login cookies as a group and can be undone.
TEST(JarSwitch, LoginCookiesAreReplacedNotMergedAndTheSnapshotComesBack) {
  service::BiliClient client;
  client.set_cookies_from_dict({{"SESSDATA", "a-sess"}, {"bili_jct", "a-jct"}, {"DedeUserID", "1"},
                                {"DedeUserID__ckMd5", "a-md5"}, {"sid", "a-sid"}});
  auto before = client.get_cookies_dict();
  // Taken before the switch, since replace_login_cookies() overwrites the state that restore_jar()
  // has to bring back.
  JarSnapshot snap = snapshot_jar(client);
  // The saved account has no sid and no ckMd5.
  replace_login_cookies(client, {{"SESSDATA", "b-sess"}, {"bili_jct", "b-jct"}, {"DedeUserID", "2"}});
  auto after = client.get_cookies_dict();
  EXPECT_EQ(after["SESSDATA"], "b-sess");
  EXPECT_EQ(after["DedeUserID"], "2");
  // A merge would leave account 1's sid in the jar next to account 2's session.
  EXPECT_EQ(after.count("sid"), 0u);
  EXPECT_EQ(after.count("DedeUserID__ckMd5"), 0u);
  // Cookies outside the login group are untouched by the switch.
  EXPECT_EQ(after["buvid3"], before["buvid3"]);
  restore_jar(client, snap);
  EXPECT_EQ(client.get_cookies_dict(), before);
}
