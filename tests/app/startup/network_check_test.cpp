// The start-up network check against loopback: a resolver port that
// listens or refuses, and a page served by the fake service over verified TLS.
#include <gtest/gtest.h>

#include <chrono>

#include "app/startup.h"
#include "loopback_fixtures.h"
#include "support/fake_service.h"

namespace vorlent::app {
namespace {

using testing::FakeService;
using testing::LoopbackListener;
using testing::Reply;
using testing::unused_loopback_port;

// Copies the fake's configuration, so a test can change its targets without touching the fake's
// own. The URL keeps the real host name, while the pin sends that host to `page_port` on loopback:
// the fake's port for a served page, an unused one for a refused page.
std::shared_ptr<service::NetworkConfig> targets(const FakeService& fake, std::string dns,
                                                int page_port) {
  auto cfg = std::make_shared<service::NetworkConfig>(*fake.config());
  cfg->network_check_dns = std::move(dns);
  cfg->network_check_url = "https://www.bilibili.com/";
  cfg->pins["www.bilibili.com"] = "127.0.0.1:" + std::to_string(page_port);
  return cfg;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Each call asks for an unused port, where nobody listens, so a connection attempt ends at once
// instead of timing out.
std::string refused() { return "127.0.0.1:" + std::to_string(unused_loopback_port()); }

TEST(NetworkCheckTest, ListeningResolverPortPassesWithoutThePage) {
  FakeService fake;
  LoopbackListener resolver;
  EXPECT_TRUE(check_network_connection(targets(fake, resolver.target(), fake.port())));
  // No page reply was registered, and zero requests show that a listening resolver port settles
  // the check alone.
  EXPECT_EQ(fake.count("/"), 0u);
}

TEST(NetworkCheckTest, RefusedResolverThenAnsweringPagePasses) {
  FakeService fake;
  fake.on("GET", "www.bilibili.com", "/", Reply::text("<html>ok</html>"));
  EXPECT_TRUE(check_network_connection(targets(fake, refused(), fake.port())));
  EXPECT_EQ(fake.count("/"), 1u);
}

TEST(NetworkCheckTest, UnusableResolverTargetFallsBackToThePage) {
  FakeService fake;
  fake.on("GET", "www.bilibili.com", "/", Reply::text("<html>ok</html>"));
  // A malformed target counts as a failed first step, not as a failed check.
  EXPECT_TRUE(check_network_connection(targets(fake, "not-a-target", fake.port())));
}

TEST(NetworkCheckTest, BothRefusedFails) {
  FakeService fake;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(check_network_connection(targets(fake, refused(), unused_loopback_port())));
  // Two refusals must be reported without sitting out a time limit.
  EXPECT_LT(seconds_since(start), 3.0);
}

TEST(NetworkCheckTest, SilentPageFailsWithinItsLimit) {
  FakeService fake;
  // The reply is held for 4.5 s, beyond the 4.0 s upper bound below, so a check that waited for it
  // would fail this test.
  fake.on("GET", "www.bilibili.com", "/",
          Reply::text("<html>late</html>").after(std::chrono::milliseconds(4500)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(check_network_connection(targets(fake, refused(), fake.port())));
  double elapsed = seconds_since(start);
  // The lower bound shows that the check gave the page time, rather than failing on the refused
  // resolver alone.
  EXPECT_GE(elapsed, 2.9);
  EXPECT_LT(elapsed, 4.0);
}

TEST(NetworkCheckTest, PageWithAnUntrustedCertificateFails) {
  FakeService fake;
  fake.on("GET", "www.bilibili.com", "/", Reply::text("<html>ok</html>"));
  auto cfg = targets(fake, refused(), fake.port());
  cfg->ca_file.clear();  // the system CAs do not know the test certificate
  EXPECT_FALSE(check_network_connection(cfg));
  // Verification fails during the handshake, before any request is sent, so the fake counts none.
  EXPECT_EQ(fake.count("/"), 0u);
}

}  // namespace
}  // namespace vorlent::app
