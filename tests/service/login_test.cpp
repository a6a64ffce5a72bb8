// The passport logins against a fake passport that holds its own RSA key
// pair, so that the password and dt fields are really decrypted and checked.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>

#include "service/bili_api.h"
#include "service/internal/client_core.h"
#include "service/hash.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {

// The passport replies are registered under this host rather than the live or main API host.
const std::string kPassport = "passport.bilibili.com";
// Contains a space, +, = and non-ASCII characters, all of which form encoding rewrites. A mistake
// in encoding or decoding would therefore change the decrypted text.
const std::string kPassword = "Pa$$ w+rd=中文";
// Sent as the user name or telephone number, and also used as a search string to show that it
// stays out of logs and error texts.
const std::string kPhone = "13812345678";
// Served as hash with the public key. The client must put it in front of the password before
// encrypting.
const std::string kSalt = "9333681c87fd8d6e";

// A test RSA key pair; the fake passport decrypts with the private half.
struct TestKey {
  // A 1024-bit key gives 128-byte cipher blocks. PKCS #1 padding takes at least 11 bytes, leaving
  // room for 117, and the salt and password here need 32.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(1024), &EVP_PKEY_free};
  std::string public_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    char* data = nullptr;
    // This yields a pointer into the BIO's own buffer, not a copy. The string below copies the
    // bytes before the BIO is freed at the end of the function.
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
  }
  // Base64 cipher text to plain text; empty when it does not decrypt.
  std::string decrypt(const std::string& b64) const {
    // Decoded data is shorter than its base64 text, so a buffer of the text's length is always
    // large enough.
    std::string raw(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    // A negative result means the text is not valid base64, for example because its length is not
    // a multiple of four.
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here. A 128-byte
    // block arrives as 172 characters ending in one =, decodes to 129 bytes and is cut back to
    // 128.
    size_t pad = 0;
    for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) ++pad;
    raw.resize(static_cast<size_t>(n) - pad);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    // The context has to be initialised for decryption before a padding mode can be set on it.
    EVP_PKEY_decrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t out_len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    // With a null output this call decrypts nothing and only reports the largest possible size,
    // which is used to allocate the buffer.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &out_len, in, raw.size()) <= 0) return {};
    std::string out(out_len, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len, in, raw.size()) <= 0)
      return {};
    // The second call has set out_len to the real length. For the salted password this cuts a
    // 128-byte buffer down to 32 bytes.
    out.resize(out_len);
    return out;
  }
};

// Generated on the first call and shared from then on. The public half served by the fixture and
// the private half used in the handlers must belong to the same pair, or nothing would decrypt.
const TestKey& test_key() {
  static TestKey k;
  return k;
}

// Gives each test a working key endpoint from the start. Tests about a missing key or a failing
// key request register their own reply over it.
struct LoginFixture : vorlent::testing::ClientFixture {
  LoginFixture() : ClientFixture(1) {
    fake.on("GET", kPassport, "/x/passport-login/web/key",
            Reply::envelope(0, {{"hash", kSalt}, {"key", test_key().public_pem()}}));
  }
};

// Returns an empty string both for an absent field and for an empty one. Where the difference
// matters, the tests use has_param or form.count instead.
std::string form_value(const LoggedRequest& r, const std::string& name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string() : it->second;
}

// The signature over the form as sent, with the Android HD secret.
bool signed_correctly(const LoggedRequest& r) {
  // sign cannot cover itself, so it is left out; every other field that was received goes into the
  // check, including any a test does not look at.
  Params p;
  for (const auto& [k, v] : r.form)
    if (k != "sign") p[k] = v;
  // Rebuilds the signature as the MD5 of the encoded fields with the secret appended, and also
  // requires the matching appkey.
  return md5_hex(encode_query(p, true) + "b5475a8825547a4fc26c7d518eaaa02e") == form_value(r, "sign") &&
         form_value(r, "appkey") == "dfca71928277209b";
}

// The checks shared by requests sent in the app's manner. full tells whether the trace id and
// engine headers are expected: true for the password and SMS calls, false for the token exchange.
void expect_app_request(const LoggedRequest& r, bool full) {
  EXPECT_EQ(r.header("env"), "prod");
  EXPECT_EQ(r.header("app-key"), "android_hd");
  // The device's buvid travels twice, as a header and as a form field, and the two must agree.
  EXPECT_EQ(r.header("buvid"), form_value(r, "buvid"));
  // Prefix and tail of the user agent are checked separately, which leaves the text inside the
  // brackets open.
  EXPECT_EQ(r.header("User-Agent").rfind("Mozilla/5.0 BiliDroid/2.0.1 (", 0), 0u);
  EXPECT_NE(r.header("User-Agent").find(") os/android model/android_hd mobi_app/android_hd build/2001100"),
            std::string::npos);
  // Tests both directions in one line: with full the header must be present, without it the header
  // must be missing.
  EXPECT_EQ(r.header("x-bili-trace-id").empty(), !full);
  if (full) {
    EXPECT_EQ(r.header("x-bili-trace-id"), "11111111111111111111111111111111:1111111111111111:0:0");
    EXPECT_EQ(r.header("bili-http-engine"), "cronet");
    // x-bili-aurora-eid and -zone go out empty; the fake's server drops
    // empty header values, so they cannot be seen here.
  }
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  // A fresh session: none of the web defaults and no cookies.
  EXPECT_EQ(r.header_count("Referer"), 0);
  EXPECT_EQ(r.header_count("Origin"), 0);
  EXPECT_EQ(r.header_count("X-Requested-With"), 0);
  // No cookies may go out even when the client's jar holds some, as it does in the risk
  // verification test.
  EXPECT_TRUE(r.cookies.empty());
  EXPECT_TRUE(signed_correctly(r));
}

// The success reply hands over its cookies in the body, under cookie_info, so a test using it
// shows that the client stores them without any Set-Cookie header.
Json logged_in_payload() {
  return {{"status", 0},
          {"token_info", {{"access_token", "AT"}, {"refresh_token", "RT"}}},
          {"cookie_info",
           {{"cookies", {{{"name", "SESSDATA"}, {"value", "sess-pw"}}, {{"name", "bili_jct"}, {"value", "jct-pw"}}}}}}};
}

}  // namespace

// The handler does the passport's part: it decrypts both fields with the private key while the
// request is being served, and the test checks the plain texts afterwards.
TEST(PasswordLogin, FakePassportDecryptsPasswordAndDoubleEncodedDt) {
  LoginFixture f;
  // The handler captures these by reference and fills them before login_by_password returns.
  std::string decrypted_password, decrypted_dt, raw_dt;
  f.fake.on("POST", kPassport, "/x/passport-login/oauth2/login", [&](const LoggedRequest& r) {
    // Form parsing has already decoded the field once and the result decrypts directly, so the
    // password is encoded once, unlike dt.
    decrypted_password = test_key().decrypt(form_value(r, "password"));
    auto pos = r.body.find("dt=");
    // Cuts the still encoded value out of the raw body, from after "dt=" to the next ampersand. If
    // dt is the last field, find gives npos and the length is large enough to take the rest.
    raw_dt = pos == std::string::npos ? "" : r.body.substr(pos + 3, r.body.find('&', pos) - pos - 3);
    // The form decodes once; the field itself was encoded once before.
    decrypted_dt = test_key().decrypt(percent_decode(form_value(r, "dt")));
    return Reply::envelope(0, logged_in_payload());
  });
  ::testing::internal::CaptureStdout();
  Json result = f.client->login_by_password(kPhone, kPassword);
  std::string out = ::testing::internal::GetCapturedStdout();

  // The order matters: the salt comes first, then the password, byte for byte.
  EXPECT_EQ(decrypted_password, kSalt + kPassword);
  // The plain text of dt is 16 letters or digits chosen by the client, so only its length and
  // alphabet can be checked.
  ASSERT_EQ(decrypted_dt.size(), 16u);
  for (char c : decrypted_dt) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  // A 128-byte cipher text always ends in one = in base64, which becomes %3D and then %253D, so
  // %25 is certain to appear whatever the key.
  EXPECT_NE(raw_dt.find("%25"), std::string::npos) << "the body encodes the encoded dt again";
  // A plus sign would be read as a space when the form is decoded; double encoding turns it into
  // %252B.
  EXPECT_EQ(raw_dt.find('+'), std::string::npos);

  auto r = f.only("/x/passport-login/oauth2/login");
  expect_app_request(r, true);
  EXPECT_EQ(form_value(r, "username"), kPhone);
  EXPECT_EQ(form_value(r, "permission"), "ALL");
  // The value still shows %3A after the form was decoded, because this field is encoded before the
  // body is, just as dt is.
  EXPECT_EQ(form_value(r, "from_url"), "bilibili%3A//pegasus/promo");
  // Compared as text, so the order of the keys and the absence of spaces count.
  EXPECT_EQ(form_value(r, "statistics"), R"({"appId":5,"platform":3,"version":"2.0.1","abtest":""})");
  EXPECT_EQ(form_value(r, "device_id").size(), 64u);
  // The names mislead here: bili_local_id repeats the device id, while local_id repeats the buvid.
  EXPECT_EQ(form_value(r, "bili_local_id"), form_value(r, "device_id"));
  EXPECT_EQ(form_value(r, "local_id"), form_value(r, "buvid"));
  // Without a captcha answer its fields are left out altogether, not sent empty.
  EXPECT_FALSE(r.has_param("gee_validate"));
  EXPECT_FALSE(r.has_param("cid"));

  EXPECT_EQ(result["token_info"]["access_token"], "AT");
  auto jar = f.client->get_cookies_dict();
  EXPECT_EQ(jar["SESSDATA"], "sess-pw");
  // Reads the CSRF value through the client's core to show that the new bili_jct is in use at
  // once, not merely listed in the jar.
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "jct-pw");
  EXPECT_EQ(out.find(kPassword), std::string::npos);
  EXPECT_EQ(out.find(kPhone), std::string::npos);
}

// A reply without a finished login has two outcomes. Captcha and risk checks come back as ordinary
// results the caller can act on; everything else throws with a fixed text or the service's
// message.
TEST(PasswordLogin, ReplyShapesAndFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // empty: a result
    const char* shape;  // "captcha", "risk"
  };
  // The three values are picked out of this query: gee_gt, gee_challenge and recaptcha_token
  // become gt, challenge and token in captcha_info.
  const std::string captcha_url =
      "https://www.bilibili.com/h5/project-msg-auth/verify?gee_gt=GT1&gee_challenge=CH1&recaptcha_token=TK1&ct=geetest";
  std::vector<Case> cases = {
      {"-105 with url", Reply::envelope(-105, {{"url", captcha_url}}, "验证码错误"), "", "captcha"},
      {"-105 without url", Reply::envelope(-105, {{"url", ""}}, "验证码错误"), "需要验证码但未返回验证信息", ""},
      {"risk status 2", Reply::sample("passport.bilibili.com/x/passport-login/oauth2/login.risk.json"), "", "risk"},
      {"-629", Reply::envelope(-629, nullptr, "x"), "登录失败: 账号或密码错误", ""},
      {"86000", Reply::envelope(86000, nullptr, "x"), "登录失败: RSA解密失败", ""},
      {"unmapped", Reply::envelope(-3, nullptr, "服务繁忙"), "登录失败: 服务繁忙", ""},
      {"unmapped, no message", Reply::json({{"code", -3}}), "登录失败: 未知错误", ""},
  };
  for (auto& c : cases) {
    LoginFixture f;
    f.fake.on("POST", kPassport, "/x/passport-login/oauth2/login", c.reply);
    // None of these replies completes a login, so the jar must compare equal to this copy
    // afterwards, for the captcha and risk results as well.
    auto before = f.client->get_cookies_dict();
    std::string error;
    Json result;
    ::testing::internal::CaptureStdout();
    try {
      // The buvid is passed explicitly so that the captcha result can be seen to return the same
      // one for the next attempt.
      result = f.client->login_by_password(kPhone, kPassword, std::nullopt, "XYbuvid");
    } catch (const BiliApiError& e) {
      error = e.what();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    // When the call returns normally error stays empty, so this line also checks that the captcha
    // and risk cases do not throw.
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(error.find(kPhone), std::string::npos);
    EXPECT_EQ(out.find(kPassword), std::string::npos) << c.name;
    EXPECT_EQ(out.find(kPhone), std::string::npos) << c.name;
    EXPECT_EQ(f.client->get_cookies_dict(), before) << c.name << ": the jar is untouched";
    if (std::string(c.shape) == "captcha") {
      EXPECT_EQ(result["need_captcha"], true);
      EXPECT_EQ(result["captcha_info"], (Json{{"gt", "GT1"}, {"challenge", "CH1"}, {"token", "TK1"}}));
      EXPECT_EQ(result["buvid"], "XYbuvid");
    } else if (std::string(c.shape) == "risk") {
      EXPECT_EQ(result["need_risk_verify"], true);
      EXPECT_EQ(result["message"], "本次登录环境存在风险, 需使用手机号进行验证或绑定");
      EXPECT_EQ(result["tmp_token"], "imtmptk");
      EXPECT_EQ(result["request_id"], "imreqid");
      EXPECT_EQ(result["source"], "risk");
      EXPECT_EQ(result["url"].get<std::string>().rfind("https://passport.bilibili.com/h5-app/", 0), 0u);
    }
  }
}

// First checks how a captcha answer is mapped to form fields, then that a key reply without a key
// stops the login before the password request.
TEST(PasswordLogin, CaptchaAnswerSendsOnlyNonEmptyFieldsAndBadKeyFails) {
  LoginFixture f;
  f.fake.on("POST", kPassport, "/x/passport-login/oauth2/login", Reply::envelope(0, logged_in_payload()));
  // The empty validate must be dropped here, whereas send_sms_code sends its empty captcha fields.
  f.client->login_by_password("user@example.com", kPassword,
                              Json{{"token", "T"}, {"challenge", "C"}, {"validate", ""}, {"seccode", "S|jordan"}});
  auto r = f.only("/x/passport-login/oauth2/login");
  EXPECT_EQ(form_value(r, "recaptcha_token"), "T");
  EXPECT_EQ(form_value(r, "gee_challenge"), "C");
  EXPECT_EQ(form_value(r, "gee_seccode"), "S|jordan");
  EXPECT_FALSE(r.has_param("gee_validate"));

  LoginFixture g;
  // The hash alone is not enough: without the public key nothing can be encrypted.
  g.fake.on("GET", kPassport, "/x/passport-login/web/key", Reply::envelope(0, {{"hash", kSalt}}));
  // The inner try checks the message and rethrows, so the outer macro can still confirm the
  // exception's type.
  EXPECT_THROW(
      try { g.client->login_by_password(kPhone, kPassword); } catch (const BiliApiError& e) {
        EXPECT_STREQ(e.what(), "获取加密密钥失败");
        throw;
      },
      BiliApiError);
  // Shows that the failure came before any credentials were posted.
  EXPECT_EQ(g.fake.count("/x/passport-login/oauth2/login"), 0u);
}

// Sending a code may take two calls. The first returns a captcha together with the session id and
// buvid it used; the caller passes both back with the answer, so the second request keeps the same
// identity.
TEST(SmsLogin, CaptchaRoundTripThenCodeSent) {
  LoginFixture f;
  // The parameters stand in another order than in the password test, with extra ones around them,
  // so they have to be found by name.
  const std::string url =
      "https://www.bilibili.com/h5/project-msg-auth/verify?ct=geetest&recaptcha_token=TOK&gee_gt=GT&gee_challenge=CHAL&hash=x";
  // The replies are used in turn: the first asks for a captcha, the second accepts the code
  // request.
  f.fake.on("POST", kPassport, "/x/passport-login/sms/send",
            {Reply::envelope(0, {{"recaptcha_url", url}, {"captcha_key", ""}}),
             Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json")});
  ::testing::internal::CaptureStdout();
  Json first = f.client->send_sms_code(kPhone, "86");
  EXPECT_EQ(first["need_captcha"], true);
  EXPECT_EQ(first["captcha_info"], (Json{{"gt", "GT"}, {"challenge", "CHAL"}, {"token", "TOK"}}));
  std::string session = first["login_session_id"], buvid = first["buvid"];
  // No session id or buvid was passed in, so both were generated by the client; the
  // login_session_id check below shows the returned one is the one that was sent.
  EXPECT_EQ(session.size(), 32u);
  EXPECT_EQ(buvid.size(), 37u);

  Json second = f.client->send_sms_code(kPhone, "86", Json{{"token", "TOK"}, {"challenge", "CHAL"}, {"validate", "V"}},
                                        session, buvid);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(second["captcha_key"], "7542f109c3318d74847626495c68c321");
  EXPECT_EQ(second["login_session_id"], session);
  EXPECT_EQ(second["buvid"], buvid);

  auto reqs = f.fake.requests_to("/x/passport-login/sms/send");
  // The lines below index both requests, so the test must stop here if one is missing.
  ASSERT_EQ(reqs.size(), 2u);
  expect_app_request(reqs[0], true);
  EXPECT_FALSE(reqs[0].has_param("gee_challenge"));
  EXPECT_EQ(form_value(reqs[0], "tel"), kPhone);
  EXPECT_EQ(form_value(reqs[0], "cid"), "86");
  EXPECT_EQ(form_value(reqs[0], "login_session_id"), session);
  // Unlike the password login, the code request does not carry a device id.
  EXPECT_FALSE(reqs[0].has_param("device_id"));
  expect_app_request(reqs[1], true);
  EXPECT_EQ(form_value(reqs[1], "login_session_id"), session);
  EXPECT_EQ(form_value(reqs[1], "buvid"), buvid);
  // The answer's short names are mapped to the form names, so validate with the value V arrives as
  // gee_validate.
  EXPECT_EQ(form_value(reqs[1], "gee_validate"), "V");
  EXPECT_EQ(form_value(reqs[1], "recaptcha_token"), "TOK");
  EXPECT_TRUE(reqs[1].form.count("gee_seccode")) << "empty captcha fields are still sent";
  EXPECT_EQ(form_value(reqs[1], "gee_seccode"), "");
  EXPECT_EQ(out.find(kPhone), std::string::npos);
}

TEST(SmsLogin, SendCodeFailures) {
  // pre is the answer of the captcha/pre endpoint, which the client turns to when code -105
  // arrives without captcha parameters. An empty error means a captcha result is expected.
  struct Case {
    const char* name;
    Reply reply;
    Reply pre;
    std::string error;
  };
  // Errors other than -105 end with the code in brackets. For -105 it makes no difference whether
  // the second endpoint refuses or fails with HTTP 500; both give the same text.
  std::vector<Case> cases = {
      {"86203", Reply::envelope(86203, nullptr, "x"), Reply::envelope(0),
       "发送验证码失败: 短信发送次数已达上限 (code=86203)"},
      {"unmapped", Reply::envelope(-7, nullptr, "别的错误"), Reply::envelope(0), "发送验证码失败: 别的错误 (code=-7)"},
      {"unmapped, no message", Reply::json({{"code", -7}}), Reply::envelope(0), "发送验证码失败: 未知错误 (code=-7)"},
      {"-105, pre refused", Reply::envelope(-105, nullptr, "x"), Reply::envelope(-1, nullptr, "no"),
       "需要验证码但无法获取验证参数"},
      {"-105, pre fails", Reply::envelope(-105, nullptr, "x"), Reply::status_only(500), "需要验证码但无法获取验证参数"},
      {"-105, pre gives parameters", Reply::envelope(-105, nullptr, "x"),
       Reply::sample("passport.bilibili.com/x/safecenter/captcha/pre.json"), ""},
  };
  for (auto& c : cases) {
    LoginFixture f;
    f.fake.on("POST", kPassport, "/x/passport-login/sms/send", c.reply);
    f.fake.on("GET", kPassport, "/x/safecenter/captcha/pre", c.pre);
    std::string error;
    Json result;
    try {
      result = f.client->send_sms_code(kPhone, "86");
    } catch (const BiliApiError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    // Only the last case gets here: the captcha values come from the second endpoint's sample,
    // since the -105 reply had no data.
    if (c.error.empty()) {
      EXPECT_EQ(result["need_captcha"], true);
      EXPECT_EQ(result["captcha_info"]["gt"], "ac597a4506fee079629df5d8b66dd4fe");
      EXPECT_EQ(result["captcha_info"]["token"], "8a418aa9eebe411599d759fc318d55e1");
    }
  }
}

// Cookies arrive as Set-Cookie headers here. They must pass the usual domain check before entering
// the jar, and neither they nor the code may show up in the log.
TEST(SmsLogin, SetCookieHeadersAndCookieInfoLandInTheJar) {
  LoginFixture f;
  std::string dt_plain;
  f.fake.on("POST", kPassport, "/x/passport-login/login/sms", [&](const LoggedRequest& r) {
    dt_plain = test_key().decrypt(percent_decode(form_value(r, "dt")));
    return Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")
        .with_cookie("SESSDATA=sess%2Csms; Domain=.bilibili.com; Path=/; HttpOnly")
        .with_cookie("bili_jct=jct-sms; Domain=.bilibili.com; Path=/")
        .with_cookie("DedeUserID=4242; Domain=.bilibili.com; Path=/")
        .with_cookie("tracker=evil; Domain=.example.com; Path=/");
  });
  ::testing::internal::CaptureStdout();
  // The arguments are phone number, country code, SMS code, captcha key, session id and buvid.
  Json result = f.client->login_by_sms(kPhone, "86", "123456", "CAPKEY", "SESSIONID", "XYbuvid");
  std::string out = ::testing::internal::GetCapturedStdout();

  auto jar = f.client->get_cookies_dict();
  // The value stays percent-encoded in the jar; decoding %2C into a comma would change the cookie
  // sent back later.
  EXPECT_EQ(jar["SESSDATA"], "sess%2Csms");
  EXPECT_EQ(jar["bili_jct"], "jct-sms");
  EXPECT_EQ(jar["DedeUserID"], "4242");
  EXPECT_FALSE(jar.count("tracker")) << "a cookie for another domain is refused";
  ASSERT_TRUE(result["cookie_info"]["cookies"].is_array());
  // The list in the result has three entries, as many as the cookies the jar accepted above.
  EXPECT_EQ(result["cookie_info"]["cookies"].size(), 3u);

  auto r = f.only("/x/passport-login/login/sms");
  expect_app_request(r, true);
  EXPECT_EQ(form_value(r, "code"), "123456");
  EXPECT_EQ(form_value(r, "captcha_key"), "CAPKEY");
  EXPECT_EQ(form_value(r, "login_session_id"), "SESSIONID");
  EXPECT_EQ(form_value(r, "from_url"), "bilibili%3A//user_center/mine");
  EXPECT_EQ(form_value(r, "from_pv"), "main.my-information.my-login.0.click");
  EXPECT_EQ(dt_plain.size(), 16u) << "the SMS login fetches a key for dt alone";
  for (const char* secret : {"13812345678", "123456", "CAPKEY", "sess%2Csms", "jct-sms"})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
}

// Covers cookies given only in the body, a failing key request, refused logins and a reply that is
// not JSON.
TEST(SmsLogin, CookieInfoOfTheDocumentedShapeAndFailures) {
  LoginFixture f;
  // The SMS login encrypts nothing but dt, so it can do without a key; the password login cannot
  // and gives up.
  f.fake.on("GET", kPassport, "/x/passport-login/web/key", Reply::status_only(500));
  f.fake.on("POST", kPassport, "/x/passport-login/login/sms",
            Reply::envelope(0, {{"cookie_info", {{"cookies", {{{"name", "SESSDATA"}, {"value", "doc"}}}}}}}));
  f.client->login_by_sms(kPhone, "86", "1", "k");
  EXPECT_EQ(f.client->get_cookies_dict()["SESSDATA"], "doc");
  EXPECT_FALSE(f.only("/x/passport-login/login/sms").has_param("dt")) << "no key, no dt; the login goes on";

  // Three codes have fixed texts, while code 5 falls back to the service's message. The first
  // element names its type so that the other braces can be converted to the same pair.
  for (auto [code, text] : {std::pair{1006, "登录失败: 验证码错误"}, {1007, "登录失败: 验证码已过期"},
                            {-400, "登录失败: 请求错误"}, {5, "登录失败: 坏了"}}) {
    LoginFixture g;
    // The refusal also tries to set a session cookie, so the client has to look at the code before
    // it stores cookies from the headers.
    g.fake.on("POST", kPassport, "/x/passport-login/login/sms",
              Reply::envelope(code, nullptr, "坏了").with_cookie("SESSDATA=no; Domain=.bilibili.com"));
    try {
      g.client->login_by_sms(kPhone, "86", "1", "k");
      // Reached only if the refused login returned normally, which would otherwise go unnoticed.
      ADD_FAILURE() << code;
    } catch (const BiliApiError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_FALSE(g.client->get_cookies_dict().count("SESSDATA")) << "a failed login leaves the jar";
  }

  LoginFixture h;
  // The body repeats the phone number, so an error text that quoted the unreadable reply would
  // reveal it.
  h.fake.on("POST", kPassport, "/x/passport-login/login/sms", Reply::text("TEL=13812345678 <html>", "text/html"));
  try {
    h.client->login_by_sms(kPhone, "86", "1", "k");
    ADD_FAILURE();
  } catch (const JsonParseError& e) {
    EXPECT_EQ(std::string(e.what()).find(kPhone), std::string::npos);
  }
}

// Follows a QR login from the generated key through a waiting poll to a completed one, then checks
// a refused generate call and a poll without data.
TEST(QrLogin, GenerateAndPoll) {
  LoginFixture f;
  f.fake.on("GET", kPassport, "/x/passport-login/web/qrcode/generate",
            Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/generate.json"));
  Json start = f.client->qr_login_generate();
  EXPECT_EQ(start["qrcode_key"], "8587cf8106a0b863c46d6bab913537f6");

  Json waiting = sample_json("passport.bilibili.com/x/passport-login/web/qrcode/poll.86101.json");
  waiting["code"] = -3;  // the payload counts, whatever the envelope says
  // The first poll gets the waiting reply, the second the successful one. The latter is
  // Brotli-compressed, so its body must be decompressed before it can be parsed.
  f.fake.on("GET", kPassport, "/x/passport-login/web/qrcode/poll",
            {Reply::json(waiting),
             Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.json")
                 .with_cookie("SESSDATA=qr-sess; Path=/; Domain=bilibili.com; HttpOnly; Secure")
                 .with_cookie("bili_jct=qr-jct; Path=/; Domain=bilibili.com")
                 .encoded(Reply::Encoding::Brotli)});
  // The result is the payload, so its code is 86101 although the envelope says -3; an envelope
  // check that threw would break polling.
  EXPECT_EQ(f.client->qr_login_poll("k")["code"], 86101);
  EXPECT_EQ(f.client->qr_login_poll("k")["code"], 0);
  // The cookies came as headers on the successful poll, so finding the CSRF value shows that they
  // reached the client's jar without a separate login step.
  EXPECT_EQ(core_of(*f.client)._get_csrf(), "qr-jct");
  EXPECT_EQ(f.fake.requests_to("/x/passport-login/web/qrcode/poll")[0].param("qrcode_key"), "k");

  f.fake.on("GET", kPassport, "/x/passport-login/web/qrcode/generate", Reply::envelope(-1, nullptr, "不行"));
  try {
    f.client->qr_login_generate();
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "生成二维码失败: 不行");
  }
  // Null data becomes an empty object, so a caller can look up keys in the result without first
  // testing for null.
  f.fake.on("GET", kPassport, "/x/passport-login/web/qrcode/poll", Reply::envelope(0, nullptr));
  EXPECT_EQ(f.client->qr_login_poll("k"), Json::object());
}

// Runs the risk check in the order a caller would: account information, captcha parameters, code
// sent, code verified, and the resulting code exchanged for tokens. The safe centre steps use the
// client's own session; the exchange does not.
TEST(RiskVerification, SafeCentreCallsAndTokenExchange) {
  LoginFixture f;
  const std::string referer = "https://passport.bilibili.com/h5-app/passport/risk/verify?tmp_token=T";
  // Set before the calls so that the safe centre request can be seen to carry it, and the token
  // request can be seen not to.
  f.client->set_cookies_from_dict({{"bili_jct", "web-jct"}});
  f.fake.on("GET", kPassport, "/x/safecenter/user/info",
            Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****678"}}}}));
  // pre_capture sends a POST to this path, while the fallback inside send_sms_code reaches the
  // same path with a GET.
  f.fake.on("POST", kPassport, "/x/safecenter/captcha/pre",
            Reply::sample("passport.bilibili.com/x/safecenter/captcha/pre.json"));
  f.fake.on("POST", kPassport, "/x/safecenter/common/sms/send",
            Reply::sample("passport.bilibili.com/x/safecenter/common/sms/send.json"));
  f.fake.on("POST", kPassport, "/x/safecenter/login/tel/verify",
            Reply::sample("passport.bilibili.com/x/safecenter/login/tel/verify.json"));
  f.fake.on("POST", kPassport, "/x/passport-login/oauth2/access_token",
            Reply::envelope(0, {{"token_info", {{"access_token", "AT2"}}}})
                .with_cookie("SESSDATA=oauth-sess; Domain=.bilibili.com; Path=/"));

  EXPECT_EQ(f.client->safe_center_get_info("T")["account_info"]["hide_tel"], "138*****678");
  EXPECT_EQ(f.only("/x/safecenter/user/info").param("tmp_code"), "T");
  EXPECT_EQ(f.client->pre_capture()["gee_gt"], "ac597a4506fee079629df5d8b66dd4fe");
  // The empty validate in this answer must not be sent, as the check on gee_validate below
  // confirms. The caller supplies the Referer, which is passed on unchanged.
  EXPECT_EQ(f.client->safe_center_sms_code("T", Json{{"token", "TK"}, {"challenge", "CH"}, {"validate", ""}},
                                           referer)["captcha_key"],
            "42403fb08ed2cd97afff14edefbae482");
  // The code returned by this step is what oauth2_access_token takes next.
  EXPECT_EQ(f.client->safe_center_sms_verify("654321", "T", "R", "risk", "CK", referer)["code"],
            "6e7afdc16d30321c8829bba5260d08ce");
  Json tokens = f.client->oauth2_access_token("6e7afdc16d30321c8829bba5260d08ce");
  EXPECT_EQ(tokens["token_info"]["access_token"], "AT2");
  // The exchange runs without the client's cookies, yet the cookies it receives are copied into
  // the client's jar.
  EXPECT_EQ(f.client->get_cookies_dict()["SESSDATA"], "oauth-sess");

  auto sms = f.only("/x/safecenter/common/sms/send");
  EXPECT_EQ(sms.header("Referer"), referer);
  EXPECT_EQ(sms.cookies.at("bili_jct"), "web-jct") << "the safe centre goes through the client's session";
  EXPECT_EQ(form_value(sms, "sms_type"), "loginTelCheck");
  EXPECT_EQ(form_value(sms, "gee_challenge"), "CH");
  EXPECT_FALSE(sms.form.count("gee_validate"));
  EXPECT_TRUE(signed_correctly(sms));
  auto verify = f.only("/x/safecenter/login/tel/verify");
  EXPECT_EQ(verify.header("Referer"), referer);
  EXPECT_EQ(form_value(verify, "type"), "loginTelCheck");
  EXPECT_EQ(form_value(verify, "code"), "654321");
  EXPECT_EQ(form_value(verify, "captcha_key"), "CK");
  EXPECT_TRUE(signed_correctly(verify));
  auto oauth = f.only("/x/passport-login/oauth2/access_token");
  // The jar holds bili_jct and SESSDATA by now, so the helper's check for no cookies really
  // distinguishes this request from the safe centre ones. False also requires that the trace id is
  // absent.
  expect_app_request(oauth, false);
  EXPECT_EQ(form_value(oauth, "grant_type"), "authorization_code");
  EXPECT_EQ(form_value(oauth, "local_id"), form_value(oauth, "buvid"));

  f.fake.on("POST", kPassport, "/x/passport-login/oauth2/access_token", Reply::envelope(-2, nullptr, "过期"));
  try {
    f.client->oauth2_access_token("c");
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "获取access_token失败: 过期");
  }
  f.fake.on("GET", kPassport, "/x/safecenter/user/info", Reply::envelope(-400, nullptr, "tmp"));
  EXPECT_THROW(f.client->safe_center_get_info("T"), BiliApiError);
}

// The ids are generated, so their exact values cannot be compared; the test checks the rules
// inside them instead, over twenty rounds.
TEST(Identity, BuvidAndDeviceIdForms) {
  LoginFixture f;
  for (int i = 0; i < 20; ++i) {
    std::string b = f.client->_generate_buvid();
    ASSERT_EQ(b.size(), 37u);
    EXPECT_EQ(b.substr(0, 2), "XY");
    // Skipping the two-letter prefix and three check characters leaves the 32 characters from
    // which those three were taken.
    std::string m = b.substr(5);
    // Characters 2, 12 and 22 of the remainder, counted from 0, are repeated right after XY.
    EXPECT_EQ(b.substr(2, 3), std::string() + m[2] + m[12] + m[22]);

    std::string d = f.client->_generate_device_id();
    ASSERT_EQ(d.size(), 64u);
    unsigned sum = 0;
    // Adds up the first 31 bytes, two hex digits at a time; k stops at 60, so the last two digits
    // stay out of the sum.
    for (size_t k = 0; k < 62; k += 2) sum += std::stoul(d.substr(k, 2), nullptr, 16);
    char hex[16];
    // Only the lowest byte of the sum counts, written with two digits: a sum of 0x1a3 gives "a3",
    // and 0x105 gives "05".
    std::snprintf(hex, sizeof hex, "%02x", sum & 0xFF);
    EXPECT_EQ(d.substr(62), hex);
    for (char c : d) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
  }
  // Two calls in a row on the same client must not return the same id.
  EXPECT_NE(f.client->_generate_buvid(), f.client->_generate_buvid());
}
