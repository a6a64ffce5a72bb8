// Restoring and saving the main window's login against the fake service.
#include <gtest/gtest.h>

#include "accounts/login_state.h"
#include "support/fake_service.h"
#include "support/held_reply.h"
#include "support/temp_home.h"

using namespace vorlent::accounts;
using vorlent::platform::SecretSealer;
using vorlent::service::BiliClient;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;

namespace {

// Drives LoginKeeper through restoring and saving a login, with the service's answer to this path
// deciding the outcome. Fixture wires a client, settings and cookie files in a temporary home to
// one keeper and records the status lines and title updates it sends out. A test plants saved
// files or jar cookies, sets the reply, calls the keeper once, and then looks at the files, the
// current account and the recorded effects. The last test leaves the keeper aside and checks the
// time limit of query_login_within().
const char* kNav = "/x/web-interface/nav";

Reply logged_in(std::int64_t mid, const std::string& uname) {
  return Reply::envelope(0, {{"isLogin", true}, {"mid", mid}, {"uname", uname}});
}
Reply logged_out() { return Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"); }

// Members are built from top to bottom and destroyed in reverse. The home comes first because the
// key path needs it, and the keeper last because it refers to client, cookies and settings and its
// callbacks write to the members above it.
struct Fixture {
  vorlent::testing::TempHome home;
  FakeService fake;
  FakeRuntime rt;
  std::unique_ptr<BiliClient> client =
      std::make_unique<BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
  vorlent::settings::PlayerConfigManager settings;
  std::shared_ptr<SecretSealer> sealer = [this] {
    SecretSealer::Options o;
    o.use_keyring = false;
    o.key_file = home.path() / "key";
    return std::make_shared<SecretSealer>(o);
  }();
  CookieManager cookies{kLegacyCookieFile, std::nullopt, sealer};
  std::vector<std::string> statuses;
  int title_updates = 0;
  LoginKeeper keeper{*client, &cookies, settings,
                     LoginStateEffects{[this](const std::string& s) { statuses.push_back(s); },
                                       [this] { ++title_updates; }}};
  // Empty when the jar holds no SESSDATA.
  std::string sess() { return client->get_cookies_dict()["SESSDATA"]; }
};

}  // namespace

TEST(LoginRestore, ChoosesTheAccountToRestore) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string restored_sess;
    std::string status;
  };
  // Account "100" is first in the listing, so it is the fallback both when the current id matches
  // no saved account and when none is set.
  const Case cases[] = {
      {"current names the second", "23", "s23", "已登录: second"},
      {"current matches none", "999", "s100", "已登录: first"},
      {"no current", std::nullopt, "s100", "已登录: first"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.cookies.save_cookies_with_userinfo({{"SESSDATA", "s100"}}, "100", "first");
    f.cookies.save_cookies_with_userinfo({{"SESSDATA", "s23"}}, "23", "second");
    f.settings.set_current_account(c.current);
    // The service reports a name that differs from both saved ones, so the expected status lines
    // show that the name comes from the saved file.
    f.fake.get(kNav, logged_in(1, "service name"));
    f.keeper._load_saved_cookies();
    EXPECT_EQ(f.sess(), c.restored_sess) << c.name;
    EXPECT_EQ(f.statuses, std::vector<std::string>{c.status}) << c.name;
    EXPECT_EQ(f.title_updates, 1) << c.name;
    EXPECT_EQ(f.fake.count(kNav), 1u) << c.name;
  }
}

TEST(LoginRestore, ExpiredAccountStartsLoggedOutAndTriesNoOther) {
  Fixture f;
  f.cookies.save_cookies_with_userinfo({{"SESSDATA", "s100"}}, "100", "first");
  f.cookies.save_cookies_with_userinfo({{"SESSDATA", "s23"}}, "23", "second");
  f.fake.get(kNav, logged_out());
  f.keeper._load_saved_cookies();
  EXPECT_TRUE(f.statuses.empty());
  // A single query: with two accounts saved, a second one would mean that the other account had
  // been tried after the first was rejected.
  EXPECT_EQ(f.fake.count(kNav), 1u);
  // The rejected account's file is kept, unlike a rejected legacy file.
  EXPECT_EQ(f.cookies.get_all_accounts().size(), 2u);
  EXPECT_FALSE(f.settings.get_current_account());
}

TEST(LoginRestore, LegacyFileOutcomes) {
  struct Case {
    const char* name;
    Reply nav;
    bool legacy_left;
    bool account_made;
  };
  // A rejection and a failed request must stay distinct: the first deletes the legacy file, while
  // a 503 says nothing about the login, so the file is kept for another attempt.
  std::vector<Case> cases = {
      {"valid login migrates", logged_in(293793435, "旧账号"), false, true},
      {"rejected login deletes", logged_out(), false, false},
      {"network failure keeps", Reply::status_only(503), true, false},
  };
  for (auto& c : cases) {
    Fixture f;
    f.cookies.save_cookies({{"SESSDATA", "legacy"}});
    f.fake.get(kNav, c.nav);
    f.keeper._load_saved_cookies();
    EXPECT_EQ(f.cookies.legacy_file_exists(), c.legacy_left) << c.name;
    EXPECT_EQ(f.cookies.load_account_cookies("293793435").has_value(), c.account_made) << c.name;
    if (c.account_made) {
      EXPECT_EQ(f.settings.get_current_account(), "293793435");
      EXPECT_EQ(f.cookies.get_all_accounts().at(0).second, "旧账号");
      EXPECT_EQ(f.statuses, std::vector<std::string>{"已登录: 旧账号"});
    }
  }
}

TEST(LoginSave, SavesOnlyWhatTheServiceCallsALogin) {
  {
    Fixture f;
    // Left over from before; saving the login under its own account id must also remove this file.
    f.cookies.save_cookies({{"SESSDATA", "stale"}});
    f.client->set_cookies_from_dict({{"SESSDATA", "fresh"}});
    f.fake.get(kNav, logged_in(42, "me"));
    f.keeper._save_current_cookies();
    EXPECT_FALSE(f.cookies.legacy_file_exists());
    auto saved = f.cookies.load_account_cookies("42");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("SESSDATA"), "fresh");
    EXPECT_TRUE(saved->count("buvid3")) << "base cookies are kept too";
    EXPECT_EQ(f.settings.get_current_account(), "42");
  }
  {
    Fixture f;
    f.fake.get(kNav, logged_out());
    f.keeper._save_current_cookies();
    // After an error reply nothing is written, neither a legacy file nor an account.
    EXPECT_FALSE(f.cookies.legacy_file_exists());
    EXPECT_TRUE(f.cookies.get_all_accounts().empty());
  }
  {
    Fixture f;
    // Code 0 with isLogin false is an answer, not an error, and has no user id. The jar therefore
    // goes to the legacy file instead of an account file.
    f.fake.get(kNav, Reply::envelope(0, {{"isLogin", false}}));
    f.keeper._save_current_cookies();
    EXPECT_TRUE(f.cookies.legacy_file_exists()) << "a plain not-logged-in reply keeps the jar";
  }
}

// The close asks within a bound: an answer that comes later counts as a
// failed query, which saves nothing.
TEST(LoginQuery, AnAnswerLaterThanTheBoundCountsAsFailed) {
  Fixture f;
  // Uses the real runtime instead of the fixture's fake one, because the bound is checked against
  // actual elapsed time.
  auto client = std::make_shared<BiliClient>(std::nullopt, 0, 0.5, vorlent::service::Runtime::real(),
                                             f.fake.config());
  f.fake.get(kNav, logged_in(7, "在时"));
  // The bound is generous, so this first query shows the normal result before the late one is
  // tried.
  LoginAnswer prompt = query_login_within(client, std::chrono::seconds(30));
  EXPECT_EQ(prompt.state, LoginAnswer::State::LoggedIn);
  EXPECT_EQ(prompt.user_id, "7");

  // Holds back a valid login answer until release(), so the Failed state below can come only from
  // the bound.
  vorlent::testing::HeldReply held(logged_in(8, "迟到"));
  f.fake.on("GET", "api.bilibili.com", kNav, held.handler());
  const auto start = std::chrono::steady_clock::now();
  LoginAnswer late = query_login_within(client, std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(late.state, LoginAnswer::State::Failed);
  // The request alone would wait for its 15 s time-out.
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the query was waited for past its bound";
  // Released only after the checks; any earlier and the answer could arrive within the bound.
  held.release();
}
