// The captcha page server on loopback and the provider's type query over
// real libcurl against the fake.
#include <gtest/gtest.h>
#include <httplib.h>

#include "accounts/captcha_page.h"
#include "support/fake_service.h"
#include "support/port_holder.h"

using namespace vorlent;
using namespace vorlent::accounts;
using vorlent::testing::can_bind;
using vorlent::testing::FakeService;
using vorlent::testing::PortHolder;
using vorlent::testing::Reply;

TEST(CaptchaPageServer, ServesThePageOnEveryPathAndSkipsATakenPort) {
  const int first = 19240;  // inside the range, away from the first port
  PortHolder holder(first);
  ASSERT_TRUE(holder.held());
  {
    CaptchaPageServer server("<p>页面</p>");
    ASSERT_TRUE(server.start(first, 3));
    EXPECT_EQ(server.port(), first + 1);
    httplib::Client c("127.0.0.1", server.port());
    for (const char* path : {"/", "/anything?x=1", "/../../etc/passwd"}) {
      auto res = c.Get(path);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, "<p>页面</p>");
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
    EXPECT_EQ(server.pages_served(), 3);
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(can_bind(first + 1)) << "the port stays taken after stop";
  }
}

TEST(CaptchaPageServer, NoFreePortFailsCleanly) {
  PortHolder a(19250), b(19251);
  ASSERT_TRUE(a.held() && b.held());
  CaptchaPageServer server("x");
  EXPECT_FALSE(server.start(19250, 2));
  EXPECT_EQ(server.port(), 0);
  server.stop();  // nothing to stop
}

TEST(CaptchaTypeQuery, PlainRequestToTheCaptchaApiHost) {
  FakeService fake;
  fake.on("GET", "api.geetest.com", "/gettype.php",
          Reply::text(R"(({"status":"success","data":{"type":"fullpage"}}))", "text/javascript"));
  auto base = query_captcha_type("gt-1", fake.config());
  ASSERT_TRUE(base);
  EXPECT_EQ((*base)["type"], "fullpage");
  auto reqs = fake.requests_to("/gettype.php");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "api.geetest.com");
  EXPECT_EQ(reqs[0].param("gt"), "gt-1");
  // No service headers or cookies go to the provider.
  EXPECT_TRUE(reqs[0].cookies.empty());
  EXPECT_EQ(reqs[0].header_count("Referer"), 0);
  EXPECT_EQ(reqs[0].header_count("Origin"), 0);
}

TEST(CaptchaTypeQuery, FailuresGiveNothing) {
  FakeService fake;
  fake.on("GET", "api.geetest.com", "/gettype.php",
          std::vector<Reply>{Reply::status_only(500), Reply::text("({\"status\":\"fail\"})", "text/javascript")});
  EXPECT_FALSE(query_captcha_type("g", fake.config()));
  EXPECT_FALSE(query_captcha_type("g", fake.config()));
  // A certificate the client does not trust: verification stays on.
  auto untrusted = std::make_shared<service::NetworkConfig>(*fake.config());
  untrusted->ca_file.clear();
  EXPECT_FALSE(query_captcha_type("g", untrusted));
}
