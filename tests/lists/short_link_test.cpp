/*
 * Runs resolve_short_link against a FakeService that answers by method, host and path, so whole
 * redirect chains can be scripted. The service's config goes into the resolver, and the tests then
 * check the returned address or the exception's text. The request log shows which hosts were
 * really asked and how often.
 */
#include <gtest/gtest.h>

#include "lists/video_link.h"
#include "support/fake_service.h"

namespace vorlent::lists {
namespace {
using namespace vorlent::testing;

// The target may be absolute or a bare path, which the resolver has to complete from the current
// host.
Reply redirect(const std::string& to, int status = 302) {
  return Reply::status_only(status).with_header("Location", to);
}

// An empty string means that nothing was thrown, so comparing with "" tells a refusal from a
// success.
std::string error_of(const std::string& url, const FakeService& fake) {
  try {
    resolve_short_link(url, fake.config());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ShortLink, FollowsTheShortLinkHostsAndStopsAtTheVideoPage) {
  FakeService fake;
  fake.on("GET", "b23.tv", "/Wq1", redirect("https://bili2233.cn/step", 301));
  fake.on("GET", "bili2233.cn", "/step", redirect("/final"));
  fake.on("GET", "bili2233.cn", "/final", redirect("https://www.bilibili.com/video/BV1xx411c7XZ?share=1"));
  EXPECT_EQ(resolve_short_link("https://b23.tv/Wq1", fake.config()),
            "https://www.bilibili.com/video/BV1xx411c7XZ?share=1");
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) {
    const std::string host = r.header("Host");
    EXPECT_TRUE(host == "b23.tv" || host == "bili2233.cn") << host;
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0");
    // Every hop must go out without cookies.
    EXPECT_EQ(r.header_count("Cookie"), 0);
  }
  // The video page itself is never asked for.
  EXPECT_EQ(fake.requests_to("/video/BV1xx411c7XZ").size(), 0u);
}

TEST(ShortLink, APageWithoutRedirectIsTheFinalUrl) {
  FakeService fake;
  fake.on("GET", "b23.tv", "/plain", Reply::text("<html></html>"));
  EXPECT_EQ(resolve_short_link("https://b23.tv/plain", fake.config()), "https://b23.tv/plain");
}

TEST(ShortLink, RefusesWhatIsNotAShortLinkOrGoesWrong) {
  FakeService fake;
  fake.on("GET", "b23.tv", "/loop", redirect("/loop"));
  fake.on("GET", "b23.tv", "/gone", Reply::status_only(404));
  fake.on("GET", "b23.tv", "/nowhere", Reply::status_only(302));
  fake.on("GET", "b23.tv", "/file", redirect("file:///etc/passwd"));

  EXPECT_EQ(error_of("https://b23.tv/loop", fake), "重定向次数过多");
  // The first request plus one for each permitted redirect; the redirect after that raises the
  // error.
  EXPECT_EQ(fake.requests_to("/loop").size(), static_cast<size_t>(kShortLinkMaxRedirects) + 1);
  EXPECT_EQ(error_of("https://b23.tv/gone", fake), "HTTP 404");
  EXPECT_EQ(error_of("https://b23.tv/nowhere", fake), "重定向缺少目标地址");
  EXPECT_EQ(error_of("https://b23.tv/file", fake), "重定向到了不支持的地址");

  // The log still holds the requests made above. Once it is emptied, a count of zero proves that
  // these addresses are refused before a request is sent.
  fake.clear_log();
  EXPECT_NE(error_of("https://www.bilibili.com/video/x", fake), "");
  EXPECT_NE(error_of("ftp://b23.tv/x", fake), "");
  EXPECT_NE(error_of("b23.tv/x", fake), "");
  EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(ShortLink, ANetworkFailureIsAnError) {
  // A separate copy of the config, so the pin can be changed. It sends b23.tv to a loopback port
  // where nothing listens, and the connection fails without leaving the machine.
  auto config = std::make_shared<service::NetworkConfig>(*FakeService().config());
  config->pins["b23.tv"] = "127.0.0.1:" + std::to_string(unused_loopback_port());
  std::string error;
  try {
    resolve_short_link("https://b23.tv/x", config);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vorlent::lists
