// Closing the whole program with a saved login, by the window manager's
// close request or the termination signal, while the service cannot be
// reached or answers late: the window answers until it is gone, the process
// ends at once, and the saved login is as the service's answer says (as it
// was, when nobody answered).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "accounts/base64.h"
#include "accounts/cookie_manager.h"
#include "loopback_fixtures.h"
#include "platform/secret_sealer.h"
#include "program_runner.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"
#include "x11_windows.h"

namespace vorlent::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgramTitle = "Vorlent";
// The account of the navigation sample (nav.json).
const std::string kUserId = "293793435";
const std::string kServiceName = "社会易姐QwQ";
const accounts::CookieMap kSavedCookies = {{"SESSDATA", "saved-sess"}, {"DedeUserID", kUserId}};

fs::path account_file(const fs::path& home) {
  return home / ".vorlent" / ("bilibili_cookies_" + kUserId + ".json");
}

// The key the program finds without a keyring: the home's key file.
platform::SecretSealer sealer_of(const fs::path& home) {
  platform::SecretSealer::Options o;
  o.use_keyring = false;
  o.key_file = home / ".local" / "share" / "vorlent-keys" / "login.key";
  return platform::SecretSealer(o);
}

// The saved login as an earlier run left it: the account's file, sealed.
void save_login(const fs::path& home) {
  auto sealer = sealer_of(home);
  auto sealed = sealer.seal(nlohmann::json(kSavedCookies).dump());
  if (!sealed) throw std::runtime_error("the test's login could not be sealed");
  fs::create_directories(account_file(home).parent_path());
  const nlohmann::json file = {{"version", "1.0"},
                               {"user_id", kUserId},
                               {"uname", "文件里的名字"},
                               {"cookies", accounts::base64_encode(*sealed)}};
  std::ofstream(account_file(home)) << file.dump(2);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SavedLogin {
  std::string uname;
  accounts::CookieMap cookies;
};

std::optional<SavedLogin> read_login(const fs::path& home) {
  const auto file = nlohmann::json::parse(read_file(account_file(home)), nullptr, false);
  if (!file.is_object() || !file.contains("cookies") || !file["cookies"].is_string()) return std::nullopt;
  auto sealed = accounts::base64_decode(file["cookies"].get<std::string>());
  if (!sealed) return std::nullopt;
  auto plain = sealer_of(home).open(*sealed);
  if (!plain) return std::nullopt;
  const auto map = nlohmann::json::parse(*plain, nullptr, false);
  if (!map.is_object()) return std::nullopt;
  SavedLogin out;
  out.uname = file.value("uname", "");
  for (const auto& [name, value] : map.items())
    if (value.is_string()) out.cookies[name] = value.get<std::string>();
  return out;
}

enum class Service { Refused, NoCaFile, AnswersLate };
enum class Close { WindowManager, Terminate };

struct CloseCase {
  const char* name;
  Service service;
  Close close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ProgramClose : public ::testing::TestWithParam<CloseCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the gui run's display";
    guard_port_ = unused_loopback_port();
  }

  // The network check passes on its first step; the service is refused,
  // unverifiable or the fake.
  std::string write_override(Service service) {
    nlohmann::json pins = nlohmann::json::object();
    const std::string refused = "127.0.0.1:" + std::to_string(unused_loopback_port());
    for (const auto& [host, target] : service_.config()->pins)
      pins[host] = service == Service::Refused ? refused : target;
    const nlohmann::json doc = {
        {"network_check_dns", resolver_.target()},
        {"network_check_url", "https://www.bilibili.com/"},
        {"single_instance_port", guard_port_},
        {"pins", pins},
        {"ca_file", service == Service::NoCaFile ? (folder_ / "no-such-ca.pem").string()
                                                 : test_tls().cert_file}};
    const fs::path path = folder_ / "override.json";
    std::ofstream(path) << doc.dump(2);
    return path.string();
  }

  LoopbackListener resolver_;
  FakeService service_;
  TempFolder folder_{"close"};
  int guard_port_ = 0;
};

TEST_P(ProgramClose, EndsAtOnceAnsweringUntilGoneAndSavesTheLoginAsTheServiceSays) {
  const CloseCase& c = GetParam();
  const bool answers = c.service == Service::AnswersLate;
  if (answers) {
    // The start's restore is answered at once; later asks, the close's
    // among them, a little late, so that the save ends after the window.
    Reply nav = Reply::sample("api.bilibili.com/x/web-interface/nav.json")
                    .with_cookie("bili_fresh=renewed; Path=/; Domain=bilibili.com");
    Reply late = nav;
    late.after(150ms);
    service_.on("GET", "api.bilibili.com", "/x/web-interface/nav", std::vector<Reply>{nav, late});
  }
  ProgramRun run(write_override(c.service), {}, save_login);
  // The restore has put the saved cookies into the client once it asked;
  // the title names the account once the service answered.
  const std::string title = answers ? kProgramTitle + " - 登录账号：" + kServiceName : kProgramTitle;
  ASSERT_TRUE(eventually([&] { return find_window(title).viewable; }, 60)) << run.output();
  if (!answers)
    ASSERT_TRUE(eventually([&] { return run.output_has("/x/web-interface/nav: "); }, 60)) << run.output();
  const XWindow main = find_window(title);
  ASSERT_NE(main.id, 0u);
  const std::string before = read_file(account_file(run.home()));
  ASSERT_FALSE(before.empty());

  const auto start = std::chrono::steady_clock::now();
  if (c.close == Close::WindowManager)
    ASSERT_TRUE(send_close_request(main.id));
  else
    run.send_signal(SIGTERM);
  auto since_start = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  int unanswered = 0;
  std::optional<double> gone_after;
  std::optional<int> status;
  while (!(status = run.wait_exit(0.01)) && since_start() < 30) {
    if (gone_after) continue;
    const PingAnswer answer = ping_window(main.id, 1.0);
    if (answer == PingAnswer::Gone) gone_after = since_start();
    if (answer == PingAnswer::Silent && !run.wait_exit(0)) ++unanswered;
  }
  const double ended_after = since_start();
  ASSERT_TRUE(status.has_value()) << run.output();
  EXPECT_EQ(*status, 0) << run.output();
  EXPECT_EQ(unanswered, 0) << "the window went a second without answering while it closed";
  EXPECT_LT(gone_after.value_or(ended_after), 1.0) << run.output();
  // The save's own bound, and time for a loaded machine.
  EXPECT_LT(ended_after, 4.0) << run.output();

  const auto saved = read_login(run.home());
  ASSERT_TRUE(saved.has_value()) << read_file(account_file(run.home()));
  if (answers) {
    // The cookies as the session held them, for the account the service named.
    EXPECT_EQ(saved->uname, kServiceName);
    EXPECT_EQ(saved->cookies.count("bili_fresh") ? saved->cookies.at("bili_fresh") : "", "renewed")
        << run.output();
    EXPECT_EQ(saved->cookies.count("SESSDATA") ? saved->cookies.at("SESSDATA") : "", "saved-sess");
  } else {
    EXPECT_EQ(read_file(account_file(run.home())), before) << "the saved login was rewritten";
    EXPECT_EQ(saved->cookies, kSavedCookies);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ProgramClose,
    ::testing::Values(CloseCase{"RefusedByCloseRequest", Service::Refused, Close::WindowManager},
                      CloseCase{"RefusedByTermination", Service::Refused, Close::Terminate},
                      CloseCase{"NoCaFileByCloseRequest", Service::NoCaFile, Close::WindowManager},
                      CloseCase{"NoCaFileByTermination", Service::NoCaFile, Close::Terminate},
                      CloseCase{"LateAnswerByCloseRequest", Service::AnswersLate, Close::WindowManager},
                      CloseCase{"LateAnswerByTermination", Service::AnswersLate, Close::Terminate}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlent::testing
