// Password, phone-check and SMS logins under Xvfb against the fake passport.
// The captcha is answered by the test (its own window is tested with real
// WebKit elsewhere); everything else is the real dialogs and libcurl.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include "accounts/ui/password_login_dialog.h"
#include "accounts/ui/risk_verify_dialog.h"
#include "accounts/ui/sms_login_dialog.h"
#include "login_test_support.h"
#include "support/held_reply.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

// Runs each login as a user would meet it: a test scripts the fake passport's replies, opens a
// dialog, starts it through a handler or a real key press, and pumps the event loop until a
// status, return code or button shows the outcome. It then reads back the requests the fake logged
// and the recorded message boxes. The fixture holds the fake, the client and the box recorder, and
// env() hands them to a dialog together with a captcha stub that answers at once. Replies must be
// registered before the action that asks for them.
const char* kLogin = "/x/passport-login/oauth2/login";
const char* kSmsSend = "/x/passport-login/sms/send";
const char* kSmsLogin = "/x/passport-login/login/sms";
const std::string kPassword = "Secret-密码-42";
const std::string kPhone = "13812345678";
const std::string kCode = "918273";

std::string form(const LoggedRequest& r, const std::string& name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string("<none>") : it->second;
}

// The captcha's parameters travel in the query of the url. From this one gt-pw must reach
// open_captcha, and ch-pw and tok-pw must come back with the next login request.
Reply captcha_needed() {
  return Reply::envelope(-105, {{"url", "https://www.bilibili.com/h5/project-msg-auth/verify?ct=geetest&recaptcha_token=tok-pw&gee_gt=gt-pw&gee_challenge=ch-pw&hash=h"}}, "验证码错误");
}

// The cookie values derive from sess: "s2" gives SESSDATA=s2 and bili_jct=jct-s2, so the jar tells
// which login filled it. The access token is fixed, because the standard output test searches for
// it.
Reply login_ok(const std::string& sess) {
  nlohmann::json cookies = nlohmann::json::array();
  cookies.push_back({{"name", "SESSDATA"}, {"value", sess}});
  cookies.push_back({{"name", "bili_jct"}, {"value", "jct-" + sess}});
  nlohmann::json data = {{"status", 0}, {"token_info", {{"access_token", "at-secret"}}}};
  data["cookie_info"] = {{"cookies", cookies}};
  return Reply::envelope(0, data);
}

// Member order matters: client is built from fake and rt, so both must stand above it. They are
// then also destroyed after the fixture has let go of the client.
struct LoginFlows : ::testing::Test {
  // Installed before the first dialog exists, so that whatever the dialogs say goes to the
  // recorder and not to a speech service.
  static void SetUpTestSuite() { speech = record_speech(); }
  static inline std::shared_ptr<SpokenLines> speech;
  FakeService fake;
  FakeRuntime rt;
  std::shared_ptr<service::BiliClient> client = test_client(fake, rt);
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
  struct Opened {
    std::string gt, challenge, token;
  };
  // One entry for each captcha a dialog opened, in order. It is added before the answer is given,
  // so it is there even when no answer follows.
  std::vector<Opened> captchas;
  // When true, the answer is given from inside open_captcha, before that call returns. When false,
  // the opening is recorded and done is never called.
  bool solve_captcha = true;

  // open_captcha keeps a plain pointer to the fixture, so a dialog made with this env must be gone
  // before the fixture is.
  accounts::LoginDialogEnv env() {
    accounts::LoginDialogEnv e;
    e.dialogs = dialogs;
    // A step of 1000 seconds is far longer than any wait in these tests, so no real tick can slip
    // in between two manual ones and shift the expected label.
    e.countdown_step_ms = 1000000;  // the tests step the countdown themselves
    e.open_captcha = [this](wxWindow*, const std::string& gt, const std::string& ch, const std::string& tok,
                            accounts::CaptchaAnswerFn done) {
      captchas.push_back({gt, ch, tok});
      if (solve_captcha) done(solved_answer(ch, tok));
    };
    return e;
  }
  // Destroyed dialogs go at the next idle time; they hold the client, whose
  // open connections would keep the fake waiting when it stops.
  void TearDown() override { pump(50); }
  // The password login encrypts the password with a key from the passport, so the key is served
  // before any test body runs.
  void SetUp() override {
    fake.on("GET", kPassport, "/x/passport-login/web/key",
            Reply::envelope(0, {{"hash", "salt1234"}, {"key", test_public_pem()}}));
  }
};

// SetValue replaces the whole content, so a second call on the same field does not append. The
// text is UTF-8, which matters for kPassword with its Chinese characters.
void type(wxTextCtrl* ctrl, const std::string& text) { ctrl->SetValue(ui::u8(text)); }

}  // namespace

// One press of Return must lead to two login requests: the first is refused with -105, the stub
// solves the captcha, and the dialog sends the login again by itself with the answer.
TEST_F(LoginFlows, CaptchaAnswerAndDeviceIdGoWithTheSecondAttempt) {
  fake.on("POST", kPassport, kLogin, std::vector<Reply>{captcha_needed(), login_ok("sess-pw")});
  auto* dlg = new accounts::PasswordLoginDialog(nullptr, client, env());
  dlg->Show();
  // The initial focus settles only once the event loop has run, so it is read after a short pump.
  pump(50);
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(dlg->username_ctrl()));
  // The blanks around the name must not reach the service: the first request is expected to carry
  // the bare address.
  type(dlg->username_ctrl(), "  user@example.com ");
  type(dlg->password_ctrl(), kPassword);
  dlg->password_ctrl()->SetFocus();
  press_key(dlg, GDK_KEY_Return);
  // The dialog was opened with Show, not ShowModal, so no call hands back its result; the return
  // code is polled instead.
  ASSERT_TRUE(pump_until([&] { return dlg->GetReturnCode() == wxID_OK; }, 5000)) << dlg->status();
  auto reqs = fake.requests_to(kLogin);
  // An ASSERT, because the lines below index both requests and would read past the end if one were
  // missing.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(form(reqs[0], "username"), "user@example.com");
  // The first attempt knows of no captcha yet, so the field must be absent rather than empty.
  EXPECT_EQ(form(reqs[0], "gee_validate"), "<none>");
  EXPECT_EQ(form(reqs[1], "gee_validate"), "val-1");
  EXPECT_EQ(form(reqs[1], "gee_seccode"), "val-1|jordan");
  EXPECT_EQ(form(reqs[1], "gee_challenge"), "ch-pw");
  EXPECT_EQ(form(reqs[1], "recaptcha_token"), "tok-pw");
  // The two requests are compared with each other, so the test needs no fixed device id; what
  // counts is that the retry keeps it.
  EXPECT_EQ(form(reqs[1], "buvid"), form(reqs[0], "buvid"));
  ASSERT_EQ(captchas.size(), 1u);
  EXPECT_EQ(captchas[0].gt, "gt-pw");
  EXPECT_TRUE(dialogs->has_box("登录成功！", "提示"));
  EXPECT_EQ(dlg->status(), "登录成功！");
  // login_ok puts its cookies in the JSON body and sets no cookie header, so this also shows that
  // the client moves them from the body into its jar.
  EXPECT_EQ(client->get_cookies_dict()["SESSDATA"], "sess-pw");
  dlg->Destroy();
}

// Three replies serve two logins. The first login uses up the captcha demand and the first -629;
// the second gets the other -629. A captcha answer that went out with a rejected password must not
// be sent again.
TEST_F(LoginFlows, WrongPasswordShowsTheErrorAndDropsTheCaptchaAnswer) {
  fake.on("POST", kPassport, kLogin,
          std::vector<Reply>{captcha_needed(), Reply::envelope(-629, nullptr, "账号或密码错误"),
                             Reply::envelope(-629, nullptr, "账号或密码错误")});
  auto* dlg = new accounts::PasswordLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->username_ctrl(), "user");
  type(dlg->password_ctrl(), "wrong");
  dlg->on_login();
  // The status holds only the short text. The service's own message is expected in the box, after
  // the same words.
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "登录失败"; }, 5000)) << dlg->status();
  EXPECT_TRUE(dlg->login_button()->IsEnabled());
  EXPECT_TRUE(dialogs->has_box("登录失败: 账号或密码错误", "登录失败"));
  EXPECT_EQ(dialogs->boxes.back().kind, ui::BoxKind::Error);
  dlg->on_login();
  // The status text is the same as after the first failure, so waiting for it alone could end at
  // once. The third logged request is what tells the second round apart.
  ASSERT_TRUE(pump_until([&] { return fake.count(kLogin) == 3 && dlg->status() == "登录失败"; }, 5000));
  auto reqs = fake.requests_to(kLogin);
  EXPECT_EQ(form(reqs[1], "gee_validate"), "val-1");
  // val-1 went out with the request before this one. The new login starts without any captcha
  // field.
  EXPECT_EQ(form(reqs[2], "gee_validate"), "<none>");
  EXPECT_NE(dlg->GetReturnCode(), wxID_OK);
  dlg->Destroy();
}

// The first round has a password but only blanks as the name, the second a name but an empty
// password. Each must stop at the field that is missing.
TEST_F(LoginFlows, EmptyFieldsAreAskedForBeforeAnyRequest) {
  auto* dlg = new accounts::PasswordLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->username_ctrl(), "   ");
  type(dlg->password_ctrl(), "x");
  dlg->on_login();
  type(dlg->username_ctrl(), "user");
  type(dlg->password_ctrl(), "");
  dlg->on_login();
  // Nothing is pumped between the calls and this check, so the boxes must come up within on_login
  // itself.
  ASSERT_EQ(dialogs->boxes.size(), 2u);
  EXPECT_EQ(dialogs->boxes[0].text, "请输入账号");
  EXPECT_EQ(dialogs->boxes[1].text, "请输入密码");
  EXPECT_EQ(dialogs->boxes[1].kind, ui::BoxKind::Warning);
  // After the box, the focus goes to the field that has to be filled in, so the user can type on
  // without looking for it.
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(dlg->password_ctrl()));
  EXPECT_EQ(fake.count(kLogin), 0u);
  dlg->Destroy();
}

// The phone check runs modally over the password dialog; the test drives it
// from inside its loop.
TEST_F(LoginFlows, PhoneCheckThenAnExchangeWithoutCookiesFails) {
  // The replies below follow the course of the flow: login, phone number, captcha preparation,
  // sending the code, checking it, and exchanging the result for a login.
  fake.on("POST", kPassport, kLogin, Reply::sample("passport.bilibili.com/x/passport-login/oauth2/login.risk.json"));
  fake.on("GET", kPassport, "/x/safecenter/user/info",
          Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****678"}}}}));
  fake.on("POST", kPassport, "/x/safecenter/captcha/pre", Reply::sample("passport.bilibili.com/x/safecenter/captcha/pre.json"));
  fake.on("POST", kPassport, "/x/safecenter/common/sms/send",
          Reply::sample("passport.bilibili.com/x/safecenter/common/sms/send.json"));
  fake.on("POST", kPassport, "/x/safecenter/login/tel/verify",
          Reply::sample("passport.bilibili.com/x/safecenter/login/tel/verify.json"));
  // A success code with a token but no cookie_info. The phone check passes in full, yet the login
  // must still end as failed because there are no cookies to log in with.
  fake.on("POST", kPassport, "/x/passport-login/oauth2/access_token",
          Reply::envelope(0, {{"token_info", {{"access_token", "at"}}}}));
  // The hook sees only modal dialogs that start while it is registered, so it must exist before
  // on_login. The script copies what it sees into these locals, which are checked once the phone
  // check has closed.
  ModalScript modal;
  std::string phone_line, sent_status;
  std::vector<std::string> labels;
  modal.scripts.push_back([&](wxDialog* d) {
    // The cast is unchecked. It holds because the phone check is the first modal dialog of this
    // test, which the list of titles confirms below.
    auto* risk = static_cast<accounts::RiskVerifyDialog*>(d);
    EXPECT_FALSE(risk->verify_button()->IsEnabled());
    // Sending becomes possible once the phone number has arrived. When that request fails, as in
    // the cancelled check below, the button stays disabled.
    ASSERT_TRUE(pump_until([&] { return risk->send_button()->IsEnabled(); }, 4000));
    phone_line = risk->phone_text();
    // Enter with text but no code sent yet.
    risk->code_ctrl()->SetValue(ui::u8(kCode));
    // This call must end in the box asking to send a code first. That only one verify request is
    // logged in the end shows that it sent nothing.
    risk->on_verify();
    risk->on_send_code();
    ASSERT_TRUE(pump_until([&] { return risk->verify_button()->IsEnabled(); }, 4000)) << risk->status();
    sent_status = risk->status();
    labels.push_back(ui::to_utf8(risk->send_button()->GetLabel()));
    // The label starts at 60s and each call takes one second off, so the 60th call ends the
    // countdown and brings back the plain label.
    for (int i = 0; i < 60; ++i) risk->countdown_timer();
    labels.push_back(ui::to_utf8(risk->send_button()->GetLabel()));
    EXPECT_TRUE(risk->send_button()->IsEnabled());
    // The code typed before the refused attempt is still in the field; the verify request must
    // carry it.
    risk->on_verify();
  });
  auto* dlg = new accounts::PasswordLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->username_ctrl(), "user");
  type(dlg->password_ctrl(), kPassword);
  dlg->on_login();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "登录失败：未获取到身份信息"; }, 8000)) << dlg->status();
  // Comparing the whole list also shows that no second modal dialog was opened.
  EXPECT_EQ(modal.titles, std::vector<std::string>{"安全验证"});
  EXPECT_EQ(phone_line, "手机号：138*****678");
  EXPECT_TRUE(dialogs->has_box("请先发送验证码", "提示"));
  EXPECT_EQ(sent_status, "验证码已发送，请查收");
  EXPECT_EQ(labels, (std::vector<std::string>{"重新发送(60s)", "发送验证码"}));
  // A login that fails this late must still leave the button usable for another try.
  EXPECT_TRUE(dlg->login_button()->IsEnabled());
  auto send = fake.requests_to("/x/safecenter/common/sms/send");
  ASSERT_EQ(send.size(), 1u);
  // The form field and the Referer must name the same temporary token, and the Referer is the full
  // address of the risk page, request id included.
  EXPECT_EQ(form(send[0], "tmp_code"), "imtmptk");
  EXPECT_EQ(send[0].header("Referer"), "https://passport.bilibili.com/h5-app/passport/risk/verify?tmp_token=imtmptk&request_id=imreqid&source=risk");
  auto verify = fake.requests_to("/x/safecenter/login/tel/verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(form(verify[0], "code"), kCode);
  EXPECT_EQ(form(verify[0], "request_id"), "imreqid");
  // The key must be handed on from the reply to the sending step; without it the service could not
  // tell which sent code is being checked.
  EXPECT_EQ(form(verify[0], "captcha_key"), "4236546b416cbe6e148337d6c180a903");
  auto exchange = fake.requests_to("/x/passport-login/oauth2/access_token");
  ASSERT_EQ(exchange.size(), 1u);
  // This code is the result of the verification and not the SMS code the user typed, which is
  // kCode.
  EXPECT_EQ(form(exchange[0], "code"), "6eadf783c55a387b143773282b217682");
  dlg->Destroy();
}

// Closing the phone check is not a rejected login, so the captcha answer is kept. The three
// replies are the captcha demand, the phone check for the repeated request, and success for the
// second login, which must carry val-1 again.
TEST_F(LoginFlows, CancelledPhoneCheckResendsTheOldAnswer) {
  fake.on("POST", kPassport, kLogin,
          std::vector<Reply>{captcha_needed(), Reply::sample("passport.bilibili.com/x/passport-login/oauth2/login.risk.json"),
                             login_ok("s2")});
  // Makes the lookup of the phone number fail, so the phone check opens without a number and
  // cannot send a code.
  fake.on("GET", kPassport, "/x/safecenter/user/info", Reply::status_only(500));
  ModalScript modal;
  std::string phone_line;
  modal.scripts.push_back([&](wxDialog* d) {
    auto* risk = static_cast<accounts::RiskVerifyDialog*>(d);
    // Only the start of the text is compared, since the rest depends on the error. There is no
    // ASSERT here, because leaving the script early would skip the Escape that closes the dialog;
    // the copied text is checked afterwards.
    pump_until([&] { return risk->phone_text().rfind("获取失败: ", 0) == 0; }, 4000);
    phone_line = risk->phone_text();
    EXPECT_FALSE(risk->send_button()->IsEnabled());
    press_key(risk, GDK_KEY_Escape);
  });
  auto* dlg = new accounts::PasswordLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->username_ctrl(), "user");
  type(dlg->password_ctrl(), kPassword);
  dlg->on_login();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "已取消风险验证"; }, 8000)) << dlg->status();
  EXPECT_EQ(phone_line.rfind("获取失败: ", 0), 0u) << phone_line;
  dlg->on_login();
  ASSERT_TRUE(pump_until([&] { return dlg->GetReturnCode() == wxID_OK; }, 5000)) << dlg->status();
  auto reqs = fake.requests_to(kLogin);
  ASSERT_EQ(reqs.size(), 3u);
  // Three requests in all and val-1 in the last one: the second login went straight out with the
  // old answer, without a round to ask for a captcha.
  EXPECT_EQ(form(reqs[2], "gee_validate"), "val-1");
  dlg->Destroy();
}

TEST_F(LoginFlows, SmsPhoneRuleSendsNothingForBadNumbers) {
  auto* dlg = new accounts::SMSLoginDialog(nullptr, client, env());
  dlg->Show();
  pump(30);
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(dlg->phone_ctrl()));
  // No code has been sent yet, so there is nothing to log in with.
  EXPECT_FALSE(dlg->login_button()->IsEnabled());
  // Ten digits, twelve digits, eleven characters of which one is a plus sign, ten digits with
  // blanks between them, and nothing. The third shows that a length of 11 is not enough: all of
  // them must be digits.
  for (const char* bad : {"1381234567", "138123456789", "+8613812345", "138 1234 567", ""}) {
    type(dlg->phone_ctrl(), bad);
    dlg->on_send_code();
  }
  // One box for each number, already there when on_send_code returns.
  ASSERT_EQ(dialogs->boxes.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dialogs->boxes[i].text, "请输入正确的手机号") << i;
  // An empty field has its own text, different from that for a malformed number.
  EXPECT_EQ(dialogs->boxes[4].text, "请输入手机号");
  EXPECT_EQ(fake.count(kSmsSend), 0u);
  // Blanks around a good number are trimmed away.
  fake.on("POST", kPassport, kSmsSend, Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
  type(dlg->phone_ctrl(), "  " + kPhone + " ");
  dlg->on_send_code();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "验证码已发送，5分钟内有效"; }, 4000)) << dlg->status();
  EXPECT_EQ(form(fake.requests_to(kSmsSend)[0], "tel"), kPhone);
  // The code is what the user enters next, so the focus moves there once it has been sent.
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(dlg->code_ctrl()));
  dlg->Destroy();
}

// The one reply registered here answers both requests, so the captcha is demanded again after it
// was solved. The dialog must give up after the second request; with a stub that solves at once,
// asking again would never end.
TEST_F(LoginFlows, SmsSecondStageStillAskingForACaptchaFails) {
  // Sending an SMS demands the captcha through recaptcha_url in a reply with code 0, unlike the
  // password login with its code -105.
  Reply wants_captcha = Reply::envelope(0, {{"recaptcha_url", "https://www.bilibili.com/h5/project-msg-auth/verify?ct=geetest&recaptcha_token=tok-sms&gee_gt=gt-sms&gee_challenge=ch-sms&hash=h"}});
  fake.on("POST", kPassport, kSmsSend, wants_captcha);
  auto* dlg = new accounts::SMSLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->phone_ctrl(), kPhone);
  dlg->on_send_code();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "验证失败，请重试"; }, 5000)) << dlg->status();
  EXPECT_TRUE(dlg->send_button()->IsEnabled());
  auto reqs = fake.requests_to(kSmsSend);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(form(reqs[0], "gee_validate"), "<none>");
  EXPECT_EQ(form(reqs[1], "gee_validate"), "val-1");
  EXPECT_EQ(form(reqs[1], "gee_challenge"), "ch-sms");
  // The repeated request belongs to the same attempt, so the session id and the device id must not
  // be made anew for it.
  EXPECT_EQ(form(reqs[1], "login_session_id"), form(reqs[0], "login_session_id"));
  EXPECT_EQ(form(reqs[1], "buvid"), form(reqs[0], "buvid"));
  // No code was sent: the login asks for one first.
  type(dlg->code_ctrl(), kCode);
  // The handler is called directly, so its own check is tested whatever the state of the button.
  dlg->on_login();
  EXPECT_TRUE(dialogs->has_box("请先发送验证码", "提示"));
  dlg->Destroy();
}

TEST_F(LoginFlows, SmsLoginWithTheCountdownAndAWrongCodeFirst) {
  fake.on("POST", kPassport, kSmsSend, Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
  // The first login is refused and the second accepted. The accepted reply sets SESSDATA to a
  // value of the test's own, which the jar is checked for at the end.
  fake.on("POST", kPassport, kSmsLogin,
          std::vector<Reply>{Reply::envelope(1006, nullptr, "验证码错误"),
                             Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")
                                 .with_cookie("SESSDATA=sms-sess; Path=/; Domain=bilibili.com")});
  auto* dlg = new accounts::SMSLoginDialog(nullptr, client, env());
  dlg->Show();
  type(dlg->phone_ctrl(), kPhone);
  dlg->on_send_code();
  // The login button becomes enabled once a code has been sent, so it marks the end of the sending
  // request.
  ASSERT_TRUE(pump_until([&] { return dlg->login_button()->IsEnabled(); }, 4000)) << dlg->status();
  std::vector<std::string> labels{ui::to_utf8(dlg->send_button()->GetLabel())};
  EXPECT_FALSE(dlg->send_button()->IsEnabled());
  // 59 steps from 60s leave 1s, with the button still disabled. The step after them ends the
  // countdown, which pins the limit to exactly 60 steps.
  for (int i = 0; i < 59; ++i) dlg->countdown_timer();
  labels.push_back(ui::to_utf8(dlg->send_button()->GetLabel()));
  EXPECT_FALSE(dlg->send_button()->IsEnabled());
  dlg->countdown_timer();
  labels.push_back(ui::to_utf8(dlg->send_button()->GetLabel()));
  EXPECT_EQ(labels, (std::vector<std::string>{"重新发送(60s)", "重新发送(1s)", "发送验证码"}));
  EXPECT_TRUE(dlg->send_button()->IsEnabled());

  // The blanks around the code must be trimmed, as they are for the phone number: the request is
  // expected to carry plain 918273.
  type(dlg->code_ctrl(), " " + kCode + " ");
  dlg->code_ctrl()->SetFocus();
  press_key(dlg, GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "登录失败: 登录失败: 验证码错误"; }, 4000)) << dlg->status();
  EXPECT_TRUE(dlg->login_button()->IsEnabled());
  // A changed number logs in with the new text.
  type(dlg->phone_ctrl(), "13900000000");
  // No new code is requested and the code field is left alone. Only the number differs, so it must
  // be read from the field at each login and not remembered from the sending.
  dlg->on_login();
  ASSERT_TRUE(pump_until([&] { return dlg->GetReturnCode() == wxID_OK; }, 4000)) << dlg->status();
  auto reqs = fake.requests_to(kSmsLogin);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(form(reqs[0], "code"), kCode);
  EXPECT_EQ(form(reqs[0], "tel"), kPhone);
  EXPECT_EQ(form(reqs[1], "tel"), "13900000000");
  // The login must name the key that came with the sent code.
  EXPECT_EQ(form(reqs[0], "captcha_key"), "7542f109c3318d74847626495c68c321");
  EXPECT_TRUE(dialogs->has_box("登录成功！", "提示"));
  EXPECT_EQ(client->get_cookies_dict()["SESSDATA"], "sms-sess");
  dlg->Destroy();
}

// No password, phone number, code, token or cookie value reaches standard
// output in whole flows, failures included.
TEST_F(LoginFlows, SecretsNeverReachStandardOutput) {
  // The first password login uses the captcha demand and the wrong password, the second gets the
  // phone check, so failing and succeeding paths both run while the output is captured.
  fake.on("POST", kPassport, kLogin,
          std::vector<Reply>{captcha_needed(), Reply::envelope(-629, nullptr, "账号或密码错误"),
                             Reply::sample("passport.bilibili.com/x/passport-login/oauth2/login.risk.json")});
  fake.on("GET", kPassport, "/x/safecenter/user/info", Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****678"}}}}));
  fake.on("POST", kPassport, "/x/safecenter/captcha/pre", Reply::sample("passport.bilibili.com/x/safecenter/captcha/pre.json"));
  fake.on("POST", kPassport, "/x/safecenter/common/sms/send", Reply::sample("passport.bilibili.com/x/safecenter/common/sms/send.json"));
  fake.on("POST", kPassport, "/x/safecenter/login/tel/verify", Reply::sample("passport.bilibili.com/x/safecenter/login/tel/verify.json"));
  // Here the exchange does bring cookies, so this phone check ends in a login.
  fake.on("POST", kPassport, "/x/passport-login/oauth2/access_token", login_ok("oauth-sess-value"));
  fake.on("POST", kPassport, kSmsSend, Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
  fake.on("POST", kPassport, kSmsLogin, login_ok("sms-sess-value"));
  ModalScript modal;
  modal.scripts.push_back([&](wxDialog* d) {
    auto* risk = static_cast<accounts::RiskVerifyDialog*>(d);
    // The results of these waits are not checked on the spot; whether the flows got through shows
    // in the cookie at the end.
    pump_until([&] { return risk->send_button()->IsEnabled(); }, 4000);
    risk->on_send_code();
    pump_until([&] { return risk->verify_button()->IsEnabled(); }, 4000);
    risk->code_ctrl()->SetValue(ui::u8(kCode));
    risk->on_verify();
  });
  ::testing::internal::CaptureStdout();
  {
    auto* pw = new accounts::PasswordLoginDialog(nullptr, client, env());
    pw->Show();
    // The phone number serves as the user name, so the password login handles it as well.
    type(pw->username_ctrl(), kPhone);
    type(pw->password_ctrl(), kPassword);
    pw->on_login();
    pump_until([&] { return pw->status() == "登录失败"; }, 5000);
    pw->on_login();
    pump_until([&] { return pw->GetReturnCode() == wxID_OK; }, 8000);
    pw->Destroy();
    auto* sms = new accounts::SMSLoginDialog(nullptr, client, env());
    sms->Show();
    type(sms->phone_ctrl(), kPhone);
    sms->on_send_code();
    pump_until([&] { return sms->login_button()->IsEnabled(); }, 4000);
    type(sms->code_ctrl(), kCode);
    sms->on_login();
    pump_until([&] { return sms->GetReturnCode() == wxID_OK; }, 4000);
    sms->Destroy();
    // The destroyed dialogs go while the loop runs, so output from their end still falls into the
    // capture.
    pump(50);
  }
  // The capture works on the file descriptor, so text written by C libraries is caught along with
  // C++ streams. Standard error is not part of it.
  std::string out = ::testing::internal::GetCapturedStdout();
  // A flow that stopped early could pass merely by printing little. This value comes from the SMS
  // login, the last step of all.
  EXPECT_EQ(client->get_cookies_dict()["SESSDATA"], "sms-sess-value") << "the flows did not run through";
  // Besides what the user typed, the list holds tokens and keys from the replies. Each is searched
  // for as a substring, so one inside a printed address is found too.
  for (const std::string& secret :
       {kPassword, kPhone, kCode, std::string("imtmptk"), std::string("4236546b416cbe6e148337d6c180a903"),
        std::string("7542f109c3318d74847626495c68c321"), std::string("6eadf783c55a387b143773282b217682"),
        std::string("oauth-sess-value"), std::string("sms-sess-value"), std::string("val-1"),
        std::string("at-secret")})
    EXPECT_EQ(out.find(secret), std::string::npos) << "standard output holds " << secret;
}

// Whether `w` is a button that closes or cancels its dialog.
bool closes(wxWindow* w) {
  // The cast gives null for a null window as well as for other controls, so both count as not
  // closing.
  auto* b = dynamic_cast<wxButton*>(w);
  if (!b) return false;
  const std::string label = ui::to_utf8(wxControl::RemoveMnemonics(b->GetLabel()));
  // The label is checked along with the ids, since a closing button may have been made with an id
  // of its own.
  return b->GetId() == wxID_CANCEL || b->GetId() == wxID_CLOSE || label == "取消" || label == "关闭";
}

// The button pressed by Space is disabled while its request runs: the
// control the user goes on with has the focus meanwhile (the password for
// the password login), never one that closes the dialog, and once the
// request has failed and the button is enabled again, the focus is back on
// it.
TEST_F(LoginFlows, TheFocusComesBackToTheButtonAfterAFailedRequest) {
  // One row for each dialog: make returns it filled in so that its button can start a request,
  // path is the request to hold, and failure is what that request finally gets.
  struct Case {
    const char* name;
    const char* path;
    std::function<wxDialog*()> make;
    std::function<wxButton*(wxDialog*)> button;
    Reply failure;
    std::function<wxWindow*(wxDialog*)> while_running;  // none: any control but a closing one
  };
  const Case table[] = {
      {"password login", kLogin,
       [&] {
         auto* d = new accounts::PasswordLoginDialog(nullptr, client, env());
         // Both fields need text, or the check for empty fields would stop the press before any
         // request.
         type(d->username_ctrl(), "user");
         type(d->password_ctrl(), "wrong");
         return d;
       },
       [](wxDialog* d) { return static_cast<accounts::PasswordLoginDialog*>(d)->login_button(); },
       Reply::envelope(-629, nullptr, "账号或密码错误"),
       [](wxDialog* d) -> wxWindow* { return static_cast<accounts::PasswordLoginDialog*>(d)->password_ctrl(); }},
      {"SMS code", kSmsSend,
       [&] {
         auto* d = new accounts::SMSLoginDialog(nullptr, client, env());
         type(d->phone_ctrl(), kPhone);
         return d;
       },
       [](wxDialog* d) { return static_cast<accounts::SMSLoginDialog*>(d)->send_button(); },
       Reply::envelope(1002, nullptr, "手机号格式错误"), nullptr},
      {"phone check code", "/x/safecenter/captcha/pre",
       [&] {
         // The phone check enables its send button only after it has the number, so this reply
         // must be there before the dialog is made.
         fake.on("GET", kPassport, "/x/safecenter/user/info",
                 Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****678"}}}}));
         return new accounts::RiskVerifyDialog(nullptr, client, "imtmptk",
                                               "https://passport.bilibili.com/h5-app/passport/risk/verify?tmp_token=imtmptk",
                                               env());
       },
       [](wxDialog* d) { return static_cast<accounts::RiskVerifyDialog*>(d)->send_button(); },
       Reply::envelope(-400, nullptr, "请求错误"), nullptr},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The reply is held until release(), so everything checked in between sees the running state
    // without depending on timing. Each case has its own.
    HeldReply reply(c.failure);
    fake.on("POST", kPassport, c.path, reply.handler());
    wxDialog* dlg = c.make();
    dlg->Show();
    give_keyboard_focus(dlg);
    wxButton* button = c.button(dlg);
    auto* gtk_button = static_cast<GtkWidget*>(button->GetHandle());
    // The focus is checked twice, as GTK's own focus widget and as wx's record of it, because the
    // user's keys follow the former.
    auto gtk_focus = [&] { return gtk_window_get_focus(GTK_WINDOW(dlg->GetHandle())); };
    ASSERT_TRUE(pump_until([&] { return button->IsEnabled(); }, 8000));
    button->SetFocus();
    ASSERT_TRUE(pump_until([&] { return gtk_focus() == gtk_button; }));
    // A real key press goes through the focused button, as it would for a keyboard user; calling
    // the handler would not depend on the focus at all.
    press_key(dlg, GDK_KEY_space);
    ASSERT_TRUE(pump_until([&] { return reply.asked() == 1; }, 8000));
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_TRUE(pump_until([&] { return gtk_focus() != nullptr; })) << "no focus while the request runs";
    wxWindow* focus = wxWindow::FindFocus();
    // The focus must be on an enabled control of this same dialog, or a keyboard user would have
    // nothing to go on with.
    EXPECT_TRUE(focus && wxGetTopLevelParent(focus) == dlg && focus->IsEnabled());
    // The message is built only on failure, and closes() is false for null, so a missing focus
    // does not lead to a null access here.
    EXPECT_FALSE(closes(focus)) << ui::to_utf8(focus->GetLabel());
    // A nullptr in the table makes an empty function, which tests as false.
    if (c.while_running) {
      EXPECT_EQ(focus, c.while_running(dlg));
    }
    reply.release();
    ASSERT_TRUE(pump_until([&] { return button->IsEnabled(); }, 8000));
    // The focus may return a moment after the button is enabled, so it gets a wait of its own.
    EXPECT_TRUE(pump_until([&] { return gtk_focus() == gtk_button; }));
    EXPECT_EQ(wxWindow::FindFocus(), button);
    dlg->Destroy();
    // Destroy only marks the dialog for deletion; the pump lets it go before the next case opens
    // its own.
    pump(50);
  }
}
