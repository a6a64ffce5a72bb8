// The account manager under Xvfb: saved accounts on disk, the client's jar,
// and a fake whose nav reply follows the cookies it receives.
#include <gtest/gtest.h>
#include <wx/dataview.h>

#include <filesystem>

#include "accounts/ui/account_manager_dialog.h"
#include "accounts/ui/qr_login_dialog.h"
#include "login_test_support.h"
#include "platform/ui/list_cursor.h"

using namespace vorlent;
using namespace vorlent::testing;
using accounts::AccountManagerDialog;
using accounts::LoginAnswer;

namespace {

// Drives the account manager dialog and checks its effects on the client's cookie jar, the cookie
// files, the stored current account and the owner's callbacks. SetUp puts two accounts on disk, a
// test may fill the jar, and open() shows the dialog and waits for its first list load. Questions
// and message boxes then land in `dialogs`, login changes in `answers`. Who counts as logged in
// depends on matching the jar's SESSDATA against `directory.logins`, so the cookie values in a
// test must agree with that list.
struct AccountManager : ::testing::Test {
  static void SetUpTestSuite() { speech = record_speech(); }
  static inline std::shared_ptr<SpokenLines> speech;
  FakeService fake;
  FakeRuntime rt;
  AccountDirectory directory;
  std::shared_ptr<service::BiliClient> client = test_client(fake, rt);
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
  std::unique_ptr<accounts::CookieManager> cookies;
  std::unique_ptr<settings::PlayerConfigManager> settings;
  std::vector<LoginAnswer> answers;
  int home_loads = 0;
  AccountManagerDialog* dlg = nullptr;

  void SetUp() override {
    std::error_code ec;
    // The managers are built after the wipe, so both start from an empty data folder. The
    // error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(settings::data_folder(), ec);
    cookies = std::make_unique<accounts::CookieManager>();
    settings = std::make_unique<settings::PlayerConfigManager>();
    directory.logins = {{"sess-a", 100, "甲"}, {"sess-b", 23, "乙"}};
    directory.serve(fake);
    ASSERT_TRUE(cookies->save_cookies_with_userinfo({{"SESSDATA", "sess-a"}, {"bili_jct", "jct-a"}, {"DedeUserID", "100"}}, "100", "甲"));
    ASSERT_TRUE(cookies->save_cookies_with_userinfo({{"SESSDATA", "sess-b"}, {"bili_jct", "jct-b"}, {"sid", "sid-b"}}, "23", "乙"));
    settings->set_current_account(std::optional<std::string>("23"));
  }
  void TearDown() override {
    // Destroy leaves the deletion of a shown top-level window to the event loop. The pump lets it
    // happen while the cookie and settings managers, which the dialog got as raw pointers, still
    // exist.
    if (dlg) dlg->Destroy();
    pump(50);
  }
  void open() {
    accounts::AccountManagerHooks hooks;
    hooks.settings = settings.get();
    hooks.login_changed = [this](const LoginAnswer& a) { answers.push_back(a); };
    hooks._load_home_first = [this] { ++home_loads; };
    hooks.env.dialogs = dialogs;
    dlg = new AccountManagerDialog(nullptr, cookies.get(), client, hooks);
    dlg->Show();
    wait_loads(1);
  }
  void wait_loads(int n) {
    ASSERT_TRUE(pump_until([&] { return dlg->loads_done() >= n; }, 4000));
  }
  int row_of(const std::string& id) {
    // Column 1 holds the user id. A missing id gives -1, so select() needs an id that is listed.
    for (int r = 0; r < dlg->row_count(); ++r)
      if (dlg->cell(r, 1) == id) return r;
    return -1;
  }
  void select(const std::string& id) { dlg->account_list()->SelectRow(static_cast<unsigned>(row_of(id))); }
  std::vector<std::string> status_column() {
    std::vector<std::string> out;
    for (int r = 0; r < dlg->row_count(); ++r) out.push_back(dlg->cell(r, 0) + ":" + dlg->cell(r, 2));
    return out;
  }
};

}  // namespace

TEST_F(AccountManager, OnlyTheLoggedInRowIsCurrent) {
  client->set_cookies_from_dict({{"SESSDATA", "sess-b"}});
  open();
  // Listed by file name: "100" before "23".
  EXPECT_EQ(status_column(), (std::vector<std::string>{"甲:", "乙:当前"}));
  dlg->Destroy();
  // The stored account is still 23, yet no row may be marked: the mark follows the service's
  // answer to the jar, and "nobody" matches no entry of the directory.
  client->set_cookies_from_dict({{"SESSDATA", "nobody"}});
  open();
  EXPECT_EQ(status_column(), (std::vector<std::string>{"甲:", "乙:"}));
}

TEST_F(AccountManager, FailedSwitchLeavesTheJarAsItWas) {
  client->set_cookies_from_dict({{"SESSDATA", "sess-b"}, {"bili_jct", "jct-b"}, {"sid", "sid-b"}});
  // Neither session is in the directory, so both switches must fail; account 400 also lacks
  // bili_jct. The two cases end in different messages.
  ASSERT_TRUE(cookies->save_cookies_with_userinfo({{"SESSDATA", "expired"}, {"bili_jct", "jct-x"}}, "300", "丙"));
  ASSERT_TRUE(cookies->save_cookies_with_userinfo({{"SESSDATA", "logged-out"}}, "400", "丁"));
  open();
  const auto before = client->get_cookies_dict();
  struct Case {
    std::string id, box, title;
  } cases[] = {{"300", "切换账号失败: 账号未登录", "错误"}, {"400", "账号已失效，请重新登录", "提示"}};
  for (const auto& c : cases) {
    select(c.id);
    // Without the clear, the second round's wait would end at once on the first round's box. The
    // questions are kept, which is why front() below still names 丙.
    dialogs->boxes.clear();
    dlg->on_switch_account();
    ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 4000)) << c.id;
    EXPECT_EQ(dialogs->boxes[0].text, c.box);
    EXPECT_EQ(dialogs->boxes[0].title, c.title);
    EXPECT_EQ(client->get_cookies_dict(), before) << c.id;
    EXPECT_EQ(settings->get_current_account(), std::optional<std::string>("23"));
  }
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(home_loads, 0);
  EXPECT_EQ(dialogs->questions.front(), "确认切换|确定要切换到账号 丙 吗？");
}

TEST_F(AccountManager, GoodSwitchStoresTheAccountAndReloadsTheHomeFeed) {
  client->set_cookies_from_dict({{"SESSDATA", "sess-b"}, {"bili_jct", "jct-b"}, {"sid", "sid-b"}});
  open();
  select("100");
  dlg->on_switch_account();
  // The home reload is the step waited for, and the checks below follow without more pumping: box,
  // stored account and callback must have come before it.
  ASSERT_TRUE(pump_until([&] { return home_loads == 1; }, 4000));
  EXPECT_TRUE(dialogs->has_box("已切换到账号: 甲", "提示"));
  EXPECT_EQ(settings->get_current_account(), std::optional<std::string>("100"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].uname, "甲");
  auto jar = client->get_cookies_dict();
  EXPECT_EQ(jar["SESSDATA"], "sess-a");
  // Account 100 was saved without a sid. Merging its cookies into the jar would leave sid-b beside
  // sess-a, so the switch has to replace the old set.
  EXPECT_EQ(jar.count("sid"), 0u) << "the other account's sid survived the switch";
  wait_loads(2);
  EXPECT_EQ(status_column(), (std::vector<std::string>{"甲:当前", "乙:"}));
}

TEST_F(AccountManager, EnterOnARowAsksTheSwitchQuestion) {
  open();
  dialogs->answer_yes = false;
  platform::set_list_cursor(dlg->account_list(), row_of("23"));
  dlg->account_list()->SelectRow(static_cast<unsigned>(row_of("23")));
  dlg->account_list()->SetFocus();
  pump(50);
  press_key(dlg, GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return !dialogs->questions.empty(); }, 2000));
  EXPECT_EQ(dialogs->questions[0], "确认切换|确定要切换到账号 乙 吗？");
  EXPECT_EQ(fake.count("/x/web-interface/nav"), 1u) << "No should change nothing";
}

TEST_F(AccountManager, RemovingTheCurrentAccountEmptiesTheJar) {
  client->set_cookies_from_dict({{"SESSDATA", "sess-b"}});
  open();
  select("23");
  dlg->on_logout_account();
  // on_logout_account() asks, deletes and reports before it returns, so nothing is pumped until
  // the list reload.
  EXPECT_EQ(dialogs->questions.at(0), "确认退出|确定要退出账号 乙 吗？\n\n这将删除该账号的登录信息，无法恢复。");
  EXPECT_TRUE(dialogs->has_box("账号 乙 已退出", "提示"));
  EXPECT_TRUE(client->get_cookies_dict().empty());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].state, LoginAnswer::State::NotLoggedIn);
  wait_loads(2);
  EXPECT_EQ(status_column(), (std::vector<std::string>{"甲:"}));
  // Removing the same account again finds no file.
  EXPECT_FALSE(cookies->delete_account("23"));
  // Deleting the account leaves the stored id in place, so that id may name an account without a
  // file.
  EXPECT_EQ(settings->get_current_account(), std::optional<std::string>("23"));
}

TEST_F(AccountManager, NothingSelectedAsksForASelection) {
  open();
  dlg->account_list()->UnselectAll();
  dlg->on_switch_account();
  dlg->on_logout_account();
  ASSERT_EQ(dialogs->boxes.size(), 2u);
  EXPECT_EQ(dialogs->boxes[0].text, "请先选择要切换的账号");
  EXPECT_EQ(dialogs->boxes[1].text, "请先选择要退出的账号");
  EXPECT_TRUE(dialogs->questions.empty());
}

TEST_F(AccountManager, AddingByQrSavesTheNewAccount) {
  // This session must equal the one in the poll reply's cookie, so that nav answers as 555 once
  // the scan is done. The entry is added after serve() but before a request is made.
  directory.logins.push_back({"***", 555, "新号"});
  fake.on("GET", kPassport, "/x/passport-login/web/qrcode/generate",
          Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/generate.json"));
  fake.on("GET", kPassport, "/x/passport-login/web/qrcode/poll",
          Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.json")
              .with_cookie("SESSDATA=***; Path=/; Domain=bilibili.com; Expires=Sat, 04 Mar 2099 07:30:09 GMT"));
  open();
  ModalScript modal;
  // Registered first because on_add_account() runs the dialog modally. The script waits until the
  // dialog is polling, then asks for the status by hand.
  modal.scripts.push_back([](wxDialog* d) {
    auto* qr = static_cast<accounts::QRLoginDialog*>(d);
    pump_until([&] { return qr->polling(); }, 4000);
    qr->poll_status();
  });
  dlg->on_add_account();
  ASSERT_TRUE(pump_until([&] { return answers.size() == 1; }, 5000));
  EXPECT_EQ(modal.titles, std::vector<std::string>{"扫码登录"});
  EXPECT_EQ(answers[0].user_id, "555");
  EXPECT_EQ(settings->get_current_account(), std::optional<std::string>("555"));
  EXPECT_EQ(cookies->load_account_cookies("555").value_or(accounts::CookieMap{})["SESSDATA"], "***");
  wait_loads(2);
  EXPECT_EQ(dlg->row_count(), 3);
  EXPECT_EQ(dlg->cell(row_of("555"), 2), "当前");
}
