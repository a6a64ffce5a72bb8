// The demo service as scripts/demo starts it, read through the program's own
// HTTP session and the override it writes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/bili_api.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"

extern char** environ;

namespace vorlent {
namespace {

class DemoServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    override_ = (std::filesystem::temp_directory_path() /
                 ("vorlent-demo-" + std::to_string(getpid()) + ".json"))
                    .string();
    std::string program = VORLENT_DEMO_SERVICE;
    char* argv[] = {program.data(), override_.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 600 && !std::filesystem::exists(override_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(override_);
    std::stringstream ss;
    ss << in.rdbuf();
    config_ = service::NetworkConfig::from_json_text(ss.str());
  }
  static void TearDownTestSuite() {
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    std::filesystem::remove(override_);
  }

  static service::Json get(const std::string& url) {
    service::HttpSession session({}, true, config_);
    service::HttpRequest req;
    req.url = url;
    auto res = session.send(req);
    EXPECT_EQ(res.status, 200) << url;
    return service::parse_json(res.body);
  }

  static inline pid_t pid_ = -1;
  static inline std::string override_;
  static inline std::shared_ptr<const service::NetworkConfig> config_;
};

TEST_F(DemoServiceTest, OverridePointsEverythingAtLoopback) {
  ASSERT_TRUE(config_);
  EXPECT_TRUE(config_->is_pinned("api.bilibili.com"));
  EXPECT_TRUE(config_->is_pinned("comment.bilibili.com"));
  EXPECT_EQ(config_->network_check_dns.rfind("127.0.0.1:", 0), 0u);
  EXPECT_FALSE(config_->ca_file.empty());
}

TEST_F(DemoServiceTest, ServesEveryListOfTheDataSet) {
  for (const char* path : {"/x/web-interface/wbi/index/top/feed/rcmd", "/x/web-interface/wbi/search/type",
                           "/x/space/wbi/arc/search", "/x/web-interface/card"}) {
    service::Json doc = get(std::string("https://api.bilibili.com") + path);
    EXPECT_EQ(service::int_at(doc, "code", -1), 0) << path;
  }
}

TEST_F(DemoServiceTest, QrLoginConfirmsAndTheNavFollowsTheCookie) {
  service::BiliClient client(std::nullopt, 1, 0.5, service::Runtime::real(), config_);
  EXPECT_THROW(client.get_user_info(), service::BiliApiError);
  service::Json code = client.qr_login_generate();
  std::int64_t state = -1;
  for (int i = 0; i < 3 && state != 0; ++i)
    state = service::int_at(client.qr_login_poll(service::text_at(code, "qrcode_key")), "code", -1);
  ASSERT_EQ(state, 0);
  EXPECT_TRUE(service::member(client.get_user_info(), "isLogin").get<bool>());
}

TEST_F(DemoServiceTest, VideoHasSeveralPartsEachWithDanmaku) {
  service::Json view = get("https://api.bilibili.com/x/web-interface/view");
  const service::Json& data = service::member(view, "data");
  const service::Json& pages = service::member(data, "pages");
  ASSERT_GT(pages.size(), 1u);
  for (const auto& page : pages) {
    service::HttpSession session({}, true, config_);
    service::HttpRequest req;
    req.url = "https://comment.bilibili.com/" + std::to_string(service::int_at(page, "cid")) + ".xml";
    auto res = session.send(req);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("<d p="), std::string::npos);
  }
}

// The play addresses lead to the local clip, which answers only a request
// that carries the site's Referer and a User-Agent, as the CDN does.
TEST_F(DemoServiceTest, PlayAddressesLeadToTheGuardedLocalClip) {
  // Plain HTTP on loopback, as libvlc fetches it.
  struct Fetched {
    int status = 0;
    std::string body;
  };
  auto fetch = [](const std::string& url, const char* referer, const char* agent) {
    const auto slash = url.find('/', 7);
    httplib::Client client(url.substr(0, slash));
    auto res = client.Get(url.substr(slash), {{"Referer", referer}, {"User-Agent", agent}});
    return res ? Fetched{res->status, res->body} : Fetched{};
  };
  const char* site = "https://www.bilibili.com/";
  const char* browser = "Mozilla/5.0 demo";
  service::Json whole = get("https://api.bilibili.com/x/player/wbi/playurl?fnval=1&cid=1");
  const service::Json& durl = service::member(service::member(whole, "data"), "durl");
  ASSERT_TRUE(durl.is_array() && !durl.empty());
  service::Json dash = get("https://api.bilibili.com/x/player/wbi/playurl?fnval=4048&cid=1");
  const service::Json& d = service::member(service::member(dash, "data"), "dash");
  ASSERT_TRUE(d.is_object());
  std::vector<std::string> urls = {service::text_at(durl[0], "url"),
                                   service::text_at(d["video"][0], "baseUrl"),
                                   service::text_at(d["audio"][0], "baseUrl")};
  for (const auto& url : urls) {
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    auto ok = fetch(url, site, browser);
    EXPECT_EQ(ok.status, 200) << url;
    EXPECT_GT(ok.body.size(), 1000u) << url;
    EXPECT_NE(ok.body.find("ftyp"), std::string::npos) << "an MP4: " << url;
    EXPECT_EQ(fetch(url, "https://example.com/", browser).status, 403) << url;
    EXPECT_EQ(fetch(url, site, "VLC/3.0.18 LibVLC/3.0.18").status, 403) << url;
  }
}

}  // namespace
}  // namespace vorlent
