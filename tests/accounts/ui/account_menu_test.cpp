// The account menu's entries in the real main window against the fake
// service: logins through the menu with the post-login sequence, the
// re-login question, logout, and a login that outlives its cancelled dialog.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "accounts/cookie_manager.h"
#include "accounts/ui/accounts_feature.h"
#include "accounts/ui/password_login_dialog.h"
#include "accounts/ui/sms_login_dialog.h"
#include "app/main_window.h"
#include "login_test_support.h"
#include "platform/tolk_reader.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

// Runs the account menu's handlers in a real main window and follows a login from its dialog to
// the finished state: title, menu, saved cookies, stored account and home feed. SetUp prepares
// replies but opens nothing, so a test can add its own before open() builds the window. Login
// dialogs are modal, so a ModalScript must be in place before the handler is called and fills the
// dialog from inside. The session cookie in a login reply has to match an entry of
// `directory.logins`, which decides the name nav returns.
const char* kFeed = "/x/web-interface/wbi/index/top/feed/rcmd";

struct AccountMenu : ::testing::Test {
  FakeService fake;
  FakeRuntime rt;
  AccountDirectory directory;
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
  app::MainFrame* frame = nullptr;

  static void SetUpTestSuite() {
    record_speech();
  }
  void SetUp() override {
    std::error_code ec;
    // A leftover account file would add 账号管理 to the logged-out menu, so the folder is cleared
    // before a window exists.
    std::filesystem::remove_all(settings::data_folder(), ec);
    directory.logins = {{"sms-sess", 42, "短信用户"}, {"pw-sess", 7, "密码用户"}};
    directory.serve(fake);
    fake.get(kFeed, Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
    fake.on("POST", kPassport, "/x/passport-login/sms/send",
            Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
    // sms-sess is user 42's session in the directory, so the nav query after this login answers
    // with 短信用户. The password replies are left to the test that needs them.
    fake.on("POST", kPassport, "/x/passport-login/login/sms",
            Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")
                .with_cookie("SESSDATA=sms-sess; Path=/; Domain=bilibili.com"));
  }
  void open() {
    app::MainFrame::Options o;
    auto config = fake.config();
    auto runtime = rt.runtime();
    // A factory and not a client, because logout swaps the client for a new one. Capturing both
    // locals by value lets it be called again after open() has returned.
    o.make_client = [config, runtime] {
      return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, runtime, config);
    };
    o.dialogs = dialogs;
    // With no home feed at startup, a later rise in the kFeed count comes from a login.
    o.load_home = false;
    frame = app::create_main_window(o);
    ASSERT_TRUE(frame);
    // Answers the captcha at once with a result built from the given challenge and token, so no
    // web window opens during a login.
    frame->accounts().open_captcha = [](wxWindow*, const std::string& /*gt*/, const std::string& ch,
                                        const std::string& tok, accounts::CaptchaAnswerFn done) {
      done(solved_answer(ch, tok));
    };
    // One countdown step takes 1,000,000 ms, about 17 minutes, so the resend timer does not tick
    // within a test.
    frame->accounts().countdown_step_ms = 1000000;
    frame->Show();
    pump(100);
    // The startup login query must be over before a test takes its nav count, or that request
    // would be counted as the test's own.
    ASSERT_TRUE(pump_until([&] { return shell().login.known; }, 4000));
  }
  void TearDown() override {
    // The argument true means the window can't veto the close; the pump then lets the deletion run
    // while the fake service still exists.
    if (frame) frame->Close(true);
    pump(100);
  }
  app::Shell& shell() { return frame->shell(); }
  // The post-login sequence has run: title and menu name the account. (Its
  // status line is soon replaced by the home feed's, which follows it.)
  bool logged_in_as(const std::string& name) {
    // The count is tested before position 2 is read. That position tells the menus apart: 用户信息
    // when logged in, 短信登录 when logged out. The label keeps its tab and shortcut.
    return ui::to_utf8(frame->GetTitle()).find(name) != std::string::npos &&
           shell().login_menu->GetMenuItemCount() > 3 &&
           ui::to_utf8(shell().login_menu->FindItemByPosition(2)->GetItemLabel()) == "用户信息\tCtrl+I";
  }
  std::string status() { return ui::to_utf8(shell().status->GetStatusText()); }
  std::vector<std::string> menu_labels() {
    std::vector<std::string> out;
    for (size_t i = 0; i < shell().login_menu->GetMenuItemCount(); ++i) {
      wxMenuItem* item = shell().login_menu->FindItemByPosition(i);
      out.push_back(item->IsSeparator() ? "-" : ui::to_utf8(item->GetItemLabel()));
    }
    return out;
  }
  // Fills and sends the SMS dialog from inside its modal loop.
  static void log_in_by_sms(wxDialog* d) {
    auto* sms = static_cast<accounts::SMSLoginDialog*>(d);
    sms->phone_ctrl()->SetValue("13812345678");
    sms->on_send_code();
    // on_send_code() returns before the reply is handled. The login button becomes enabled once
    // the code has been sent, so on_login() has to wait for it.
    pump_until([&] { return sms->login_button()->IsEnabled(); }, 4000);
    sms->code_ctrl()->SetValue("123456");
    sms->on_login();
  }
};

// Holds for an empty data folder. With a saved account the menu also offers 账号管理, as the logout
// test expects.
const std::vector<std::string> kLoggedOutMenu = {"扫码登录\tCtrl+Q", "密码登录", "短信登录", "-", "退出程序"};

}  // namespace

TEST_F(AccountMenu, SmsLoginThroughTheMenuRunsThePostLoginSequence) {
  open();
  EXPECT_EQ(menu_labels(), kLoggedOutMenu);
  ModalScript modal;
  modal.scripts.push_back(log_in_by_sms);
  size_t feeds = fake.count(kFeed);
  frame->accounts().on_sms_login();
  ASSERT_TRUE(pump_until([&] { return logged_in_as("短信用户"); }, 6000)) << status();
  EXPECT_EQ(modal.titles, std::vector<std::string>{"短信登录"});
  EXPECT_TRUE(dialogs->questions.empty()) << "nobody was logged in";
  EXPECT_NE(ui::to_utf8(frame->GetTitle()).find("短信用户"), std::string::npos);
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{"账号管理\tCtrl+M", "-", "用户信息\tCtrl+I", "我的关注\tCtrl+F",
                                                     "我的粉丝\tCtrl+G", "私信\tCtrl+P", "-", "一起看/听", "-",
                                                     "退出登录", "-", "退出程序"}));
  ASSERT_TRUE(pump_until([&] { return fake.count(kFeed) > feeds; }, 4000)) << "the home feed was not reloaded";
  accounts::CookieManager saved;
  EXPECT_EQ(saved.load_account_cookies("42").value_or(accounts::CookieMap{})["SESSDATA"], "sms-sess");
  ASSERT_TRUE(shell().player_config_manager->get_current_account());
  EXPECT_EQ(*shell().player_config_manager->get_current_account(), "42");
}

TEST_F(AccountMenu, LoggedInUserIsAskedBeforeASecondLogin) {
  open();
  ModalScript modal;
  modal.scripts.push_back(log_in_by_sms);
  frame->accounts().on_sms_login();
  ASSERT_TRUE(pump_until([&] { return logged_in_as("短信用户"); }, 6000));
  dialogs->answer_yes = false;
  size_t generates = fake.count("/x/passport-login/web/qrcode/generate");
  frame->accounts().on_qr_login();
  ASSERT_TRUE(pump_until([&] { return !dialogs->questions.empty(); }, 3000));
  EXPECT_EQ(dialogs->questions[0], "提示|您已经登录为：短信用户\n\n是否要重新登录其他账号？");
  pump(200);
  EXPECT_EQ(modal.titles.size(), 1u) << "No opened a dialog";
  EXPECT_EQ(fake.count("/x/passport-login/web/qrcode/generate"), generates);
  // Yes, then cancelling the dialog, keeps the login.
  dialogs->answer_yes = true;
  // The one script was used up by the SMS login, so nothing fills this dialog in.
  frame->accounts().on_pwd_login();
  ASSERT_TRUE(pump_until([&] { return modal.titles.size() == 2; }, 3000));
  EXPECT_EQ(modal.titles[1], "密码登录");
  pump(200);
  EXPECT_TRUE(logged_in_as("短信用户"));
  EXPECT_EQ(frame->shell().client->get_cookies_dict()["SESSDATA"], "sms-sess");
}

TEST_F(AccountMenu, LogoutDeletesTheSavedLoginAndSwapsTheClient) {
  open();
  ModalScript modal;
  modal.scripts.push_back(log_in_by_sms);
  frame->accounts().on_sms_login();
  ASSERT_TRUE(pump_until([&] { return logged_in_as("短信用户"); }, 6000));
  // The login's home feed ends first: its status would replace the logout's.
  ASSERT_TRUE(pump_until([&] { return !shell().loading && !shell().results.empty(); }, 20000));
  accounts::CookieManager other;
  // Saved before the logout so the test can see which files it deletes: account 42's and the
  // legacy one go, account 7's does not.
  ASSERT_TRUE(other.save_cookies_with_userinfo({{"SESSDATA", "pw-sess"}}, "7", "密码用户"));
  ASSERT_TRUE(other.save_cookies({{"SESSDATA", "legacy"}}));
  // Holding the old client keeps its address from being reused, so the inequality below proves a
  // new object.
  auto old_client = shell().client;
  frame->accounts().on_logout();
  ASSERT_TRUE(pump_until([&] { return status() == "已退出登录"; }, 20000));
  EXPECT_EQ(dialogs->questions.back(), "确认退出|确定要退出登录吗?\n\n这将清除保存的登录信息,下次需要重新登录。");
  EXPECT_TRUE(dialogs->has_box("已退出登录", "提示"));
  EXPECT_NE(shell().client, old_client);
  EXPECT_TRUE(shell().client->get_cookies_dict().count("SESSDATA") == 0);
  EXPECT_FALSE(other.load_account_cookies("42"));
  EXPECT_TRUE(other.load_account_cookies("7")) << "the other account's file stays";
  EXPECT_FALSE(other.load_cookies()) << "the legacy file stays";
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{"扫码登录\tCtrl+Q", "密码登录", "短信登录", "-",
                                                     "账号管理\tCtrl+M", "-", "退出程序"}));
}

TEST_F(AccountMenu, LoginThatSucceedsAfterCancelRunsNoPostLoginSequence) {
  fake.on("GET", kPassport, "/x/passport-login/web/key",
          Reply::envelope(0, {{"hash", "s"}, {"key", test_public_pem()}}));
  // pw-sess belongs to 密码用户, so a post-login sequence run by mistake would show that name. Escape
  // comes about 100 ms after on_login(), while this reply alone takes 700 ms, so the dialog is
  // cancelled well before the login succeeds.
  fake.on("POST", kPassport, "/x/passport-login/oauth2/login",
          Reply::envelope(0, {{"status", 0}, {"token_info", {{"a", 1}}},
                              {"cookie_info", {{"cookies", {{{"name", "SESSDATA"}, {"value", "pw-sess"}}}}}}})
              .after(std::chrono::milliseconds(700)));
  open();
  ModalScript modal;
  modal.scripts.push_back([](wxDialog* d) {
    auto* pw = static_cast<accounts::PasswordLoginDialog*>(d);
    pw->username_ctrl()->SetValue("user");
    pw->password_ctrl()->SetValue("pw");
    pw->on_login();
    pump(100);
    press_key(pw, GDK_KEY_Escape);
  });
  const size_t feeds = fake.count(kFeed);
  const size_t navs = fake.count("/x/web-interface/nav");
  frame->accounts().on_pwd_login();
  ASSERT_TRUE(pump_until([&] { return modal.titles.size() == 1; }, 3000));
  // The call still ends and leaves its cookies in the client.
  ASSERT_TRUE(pump_until([&] { return shell().client->get_cookies_dict()["SESSDATA"] == "pw-sess"; }, 6000));
  // The cookies' arrival is no end point: a wrong sequence would start after it, so it gets 400 ms
  // to show itself.
  pump(400);
  EXPECT_EQ(ui::to_utf8(frame->GetTitle()).find("密码用户"), std::string::npos);
  EXPECT_EQ(menu_labels(), kLoggedOutMenu);
  EXPECT_EQ(status().find("已登录"), std::string::npos) << status();
  EXPECT_EQ(fake.count(kFeed), feeds) << "the home feed was reloaded";
  // The login query before the dialog is the only one: no login check after it.
  EXPECT_EQ(fake.count("/x/web-interface/nav"), navs + 1);
  EXPECT_FALSE(dialogs->has_box("登录成功！", "提示")) << "the cancelled dialog spoke";
  accounts::CookieManager saved;
  EXPECT_FALSE(saved.load_account_cookies("7")) << "the cancelled login was saved";
}

TEST_F(AccountMenu, OwnProfileNeedsALogin) {
  open();
  frame->accounts().on_show_user_info();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 3000));
  EXPECT_EQ(dialogs->boxes[0].text, "获取用户信息失败: 账号未登录");
  EXPECT_EQ(dialogs->boxes[0].title, "错误");
}

TEST_F(AccountMenu, JoinedRoomRelabelsTheJoinEntry) {
  open();
  bool joined = true;
  // Set before the login, because the logged-in menu takes its label from it. After `joined`
  // changes, the label is brought up to date by calling _update_login_menu_status().
  frame->accounts().commands.sync_enabled = [&] { return joined; };
  ModalScript modal;
  modal.scripts.push_back(log_in_by_sms);
  frame->accounts().on_sms_login();
  ASSERT_TRUE(pump_until([&] { return logged_in_as("短信用户"); }, 6000));
  ASSERT_TRUE(frame->accounts().sync_join_item);
  EXPECT_EQ(ui::to_utf8(frame->accounts().sync_join_item->GetItemLabel()), "退出房间\tCtrl+Y");
  joined = false;
  frame->accounts()._update_login_menu_status();
  EXPECT_EQ(ui::to_utf8(frame->accounts().sync_join_item->GetItemLabel()), "加入房间\tCtrl+Y");
}
