// The captcha window with real WebKitGTK under Xvfb. The provider's script is
// a stand-in served by the test on loopback; the type query goes over libcurl
// to the fake.
#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/weakref.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "accounts/ui/geetest_captcha_dialog.h"
#include "accounts/ui/password_login_dialog.h"
#include "platform/ui/web_pane.h"
#include <wx/textctrl.h>
#include "login_test_support.h"
#include "support/port_holder.h"

using namespace vorlent;
using namespace vorlent::testing;
using accounts::GeetestCaptchaDialog;

namespace {

// Builds the captcha object the page script expects. `behaviour` decides
// what happens once the captcha is opened.
std::string stub_script(const std::string& behaviour) {
  return R"JS(
function Geetest(config) {
  var handlers = {};
  window.__config = config;
  this.onSuccess = function (f) { handlers.success = f; return this; };
  this.onError = function (f) { handlers.error = f; return this; };
  this.onReady = function (f) { handlers.ready = f; setTimeout(f, 10); return this; };
  this.getValidate = function () { return window.__result; };
  this.verify = function () {
    )JS" + behaviour + R"JS(
  };
}
)JS";
}

// validate carries what the page was configured with, so the test sees it.
const std::string kSolveWithChallenge = R"(
    window.__result = {geetest_validate: config.gt + "/" + config.challenge + "/" + config.product + "/" + (config.type || "-"),
                       geetest_seccode: "sec|jordan", geetest_challenge: "provider-challenge"};
    setTimeout(handlers.success, 20);)";
const std::string kSolveWithoutChallenge = R"(
    window.__result = {geetest_validate: "v", geetest_seccode: "s"};
    setTimeout(handlers.success, 20);)";
const std::string kAlwaysError = R"(setTimeout(function () { handlers.error({msg: "boom"}); }, 20);)";
const std::string kBadSuccessThenNothing = R"(setTimeout(function () { document.title = "GEETEST_SUCCESS:{oops"; }, 20);)";

struct ScriptServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::string script;
  explicit ScriptServer(std::string s) : script(std::move(s)) {
    server.Get("/static/js/fullpage.0.0.0.js", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(script, "application/javascript");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptServer() {
    server.stop();
    thread.join();
  }
};

struct CaptchaWindow : ::testing::Test {
  FakeService fake;
  std::unique_ptr<ScriptServer> scripts;
  std::vector<service::Json> answers;
  wxWeakRef<GeetestCaptchaDialog> dlg;
  // The page server's range starts at a port the system gave us, so that
  // windows of tests running side by side do not meet in 19198's range.
  int first_port = unused_loopback_port();

  static void SetUpTestSuite() {
    record_speech();
    // WebKit's GPU process has no GPU under Xvfb.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  }
  void SetUp() override {
    fake.on("GET", "api.geetest.com", "/gettype.php",
            Reply::text(R"(({"status":"success","data":{"type":"fullpage"}}))", "text/javascript"));
  }
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(100);
  }
  std::shared_ptr<service::NetworkConfig> config() {
    auto cfg = std::make_shared<service::NetworkConfig>(*fake.config());
    cfg->pins["static.geetest.com"] = "127.0.0.1:" + std::to_string(scripts->port);
    cfg->plain_http["static.geetest.com"] = true;
    return cfg;
  }
  void open(const std::string& behaviour) {
    scripts = std::make_unique<ScriptServer>(stub_script(behaviour));
    dlg = new GeetestCaptchaDialog(nullptr, "gt-in", "challenge-in", "token-in",
                                   [this](const service::Json& a) { answers.push_back(a); }, config());
    dlg->first_port = first_port;
    dlg->Show();
    // A missing module is a failure; a system without a web view backend
    // cannot run these.
    if (dlg->shown_error().find("没有可用的网页组件") != std::string::npos)
      GTEST_SKIP() << "no web view backend";
  }
};

std::string own_maps() {
  std::ifstream in("/proc/self/maps");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The web engine comes with the first captcha window and not before.
TEST_F(CaptchaWindow, WebEngineIsMappedOnlyOnceTheWindowOpens) {
  // CTest runs each case in a process of its own; a run of the whole
  // program has had windows before this one.
  if (platform::web_engine_loaded()) GTEST_SKIP() << "an earlier case of this process loaded it";
  for (const char* lib : {"libwx_gtk3u_webview", "libwebkit2gtk", "vorlent-web-engine"})
    EXPECT_EQ(own_maps().find(lib), std::string::npos) << lib << " mapped before the window";
  open(kSolveWithChallenge);
  EXPECT_TRUE(platform::web_engine_loaded());
  const std::string maps = own_maps();
  EXPECT_NE(maps.find(platform::detail::web_engine_path().string()), std::string::npos);
  EXPECT_NE(maps.find("libwx_gtk3u_webview"), std::string::npos);
  ASSERT_TRUE(pump_until([&] { return !dlg; }, 60000)) << "the page never reported";
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(CaptchaWindow, SolvedCaptchaCallsBackAndTheWindowGoesAfterADelay) {
  open(kSolveWithChallenge);
  ASSERT_TRUE(pump_until([&] { return !dlg || dlg->completed(); }, 60000)) << "the page never reported";
  ASSERT_TRUE(dlg);
  const int port = dlg->port();
  EXPECT_GE(port, first_port);
  EXPECT_TRUE(answers.empty()) << "the callback waits 500 ms";
  ASSERT_TRUE(pump_until([&] { return !dlg; }, 20000)) << "the window stayed";
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (service::Json{{"validate", "gt-in/challenge-in/bind/fullpage"},
                                       {"seccode", "sec|jordan"},
                                       {"challenge", "provider-challenge"},
                                       {"token", "token-in"}}));
  EXPECT_TRUE(can_bind(port)) << "the page server still holds its port";
}

TEST_F(CaptchaWindow, MissingProviderChallengeFallsBackToTheInputOne) {
  open(kSolveWithoutChallenge);
  ASSERT_TRUE(pump_until([&] { return !dlg; }, 60000));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["challenge"], "challenge-in");
}

TEST_F(CaptchaWindow, SixErrorsMakeFiveReloads) {
  open(kAlwaysError);
  ASSERT_TRUE(pump_until([&] { return dlg->reload_count() == 5 && dlg->pages_served() == 6; }, 90000))
      << dlg->reload_count() << " reloads, " << dlg->pages_served() << " pages";
  pump(2000);
  EXPECT_EQ(dlg->pages_served(), 6) << "a sixth error reloaded again";
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(dlg->serving());
}

TEST_F(CaptchaWindow, TakenFirstPortAndFailedTypeQueryStillGiveAWorkingPage) {
  PortHolder holder(first_port);
  ASSERT_TRUE(holder.held()) << "another program took " << first_port;
  fake.on("GET", "api.geetest.com", "/gettype.php", Reply::status_only(500));
  open(kSolveWithChallenge);
  ASSERT_TRUE(pump_until([&] { return !dlg || dlg->port() != 0; }, 60000));
  // The next free port of the range: another program may hold the one after.
  EXPECT_GT(dlg->port(), first_port);
  EXPECT_LT(dlg->port(), first_port + accounts::CaptchaPageServer::kPortCount);
  ASSERT_TRUE(pump_until([&] { return !dlg; }, 60000));
  ASSERT_EQ(answers.size(), 1u);
  // Built from the fixed members alone: no type.
  EXPECT_EQ(answers[0]["validate"], "gt-in/challenge-in/bind/-");
}

TEST_F(CaptchaWindow, MalformedSuccessTitleChangesNothing) {
  open(kBadSuccessThenNothing);
  ASSERT_TRUE(pump_until([&] { return dlg->pages_served() == 1; }, 60000));
  ASSERT_TRUE(pump_until([&] { return ui::to_utf8(dlg->page_title()).rfind("GEETEST_SUCCESS:", 0) == 0; }, 60000));
  pump(800);
  EXPECT_TRUE(dlg);
  EXPECT_FALSE(dlg->completed());
  EXPECT_TRUE(answers.empty());
}

TEST_F(CaptchaWindow, ClosingUnsolvedFreesThePortAndCallsNothing) {
  open("/* the user never solves it */");
  ASSERT_TRUE(pump_until([&] { return dlg->pages_served() == 1; }, 60000));
  const int port = dlg->port();
  press_key(dlg, GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !dlg; }, 20000)) << "Esc did not close the window";
  pump(700);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(can_bind(port));
}

// The load of the page may be handled after the window was closed, or the
// close may come while the load's setup script runs, in the nested loop the
// web view runs it in. Neither may delete the window, and its view, under
// the script.
TEST_F(CaptchaWindow, ClosingAroundThePageScriptWaitsForTheScript) {
  for (bool during_script : {false, true}) {
    SCOPED_TRACE(during_script ? "closed while the script runs" : "closed before the load is handled");
    open(R"(document.title = "ready";)");
    ASSERT_TRUE(pump_until([&] { return dlg && dlg->page_title() == "ready"; }, 60000));
    const int port = dlg->port();
    if (during_script)
      press_key(dlg, GDK_KEY_Escape);  // the view hands it back once its web process has seen it
    else
      dlg->on_close_dialog();
    dlg->on_page_loaded(wxString::Format("http://127.0.0.1:%d/", port));
    EXPECT_TRUE(dlg) << "the window went under its own script";
    ASSERT_TRUE(pump_until([&] { return !dlg; }, 20000)) << "the window stayed";
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(can_bind(port));
  }
}

// The whole way: a password login asks for a captcha, the real window opens
// as a nested modal dialog over the login dialog, the page solves it, and the
// second attempt carries the answer.
TEST_F(CaptchaWindow, PasswordLoginThroughTheNestedModalCaptcha) {
  scripts = std::make_unique<ScriptServer>(stub_script(kSolveWithChallenge));
  fake.on("GET", kPassport, "/x/passport-login/web/key",
          Reply::envelope(0, {{"hash", "salt"}, {"key", test_public_pem()}}));
  fake.on("POST", kPassport, "/x/passport-login/oauth2/login",
          std::vector<Reply>{
              Reply::envelope(-105, {{"url", "https://www.bilibili.com/h5/project-msg-auth/verify?ct=geetest&recaptcha_token=tok-n&gee_gt=gt-n&gee_challenge=ch-n&hash=h"}}),
              Reply::envelope(0, {{"status", 0}, {"token_info", {{"a", 1}}},
                                  {"cookie_info", {{"cookies", nlohmann::json::array({{{"name", "SESSDATA"}, {"value", "nested"}}})}}}})});
  FakeRuntime rt;
  auto client = std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), config());
  accounts::LoginDialogEnv env;
  auto dialogs = std::make_shared<AnsweringDialogs>();
  env.dialogs = dialogs;  // no captcha opener given: the real window
  ModalScript modal;
  modal.scripts.push_back([](wxDialog*) {});  // the captcha runs by itself
  auto* login = new accounts::PasswordLoginDialog(nullptr, client, env);
  login->Show();
  login->username_ctrl()->SetValue("user");
  login->password_ctrl()->SetValue("pw");
  login->on_login();
  ASSERT_TRUE(pump_until([&] { return login->GetReturnCode() == wxID_OK; }, 60000)) << login->status();
  EXPECT_EQ(modal.titles, std::vector<std::string>{"请完成验证"});
  auto reqs = fake.requests_to("/x/passport-login/oauth2/login");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].form.find("gee_validate")->second, "gt-n/ch-n/bind/fullpage");
  EXPECT_EQ(reqs[1].form.find("recaptcha_token")->second, "tok-n");
  EXPECT_EQ(client->get_cookies_dict()["SESSDATA"], "nested");
  login->Destroy();
  pump(50);
}
