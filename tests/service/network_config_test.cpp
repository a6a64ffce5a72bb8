// The override file: only loopback pins are taken, and a bad file falls back
// to the real hosts.
#include <gtest/gtest.h>

#include "service/network_config.h"

using namespace vorlent::service;

TEST(NetworkConfig, LoopbackTargets) {
  struct Case {
    const char* target;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8443", true},      {"127.1.2.3:1", true},        {"[::1]:443", true},
      {"localhost:80", true},        {"127.0.0.1", true},          {"localhost", true},
      {"127.0.0.1.example.net:80", false}, {"localhost.example.com:80", false},
      {"128.0.0.1:80", false},       {"10.0.0.1:80", false},       {"127.0.0.256:80", false},
      {"127.0.0:80", false},         {"127.0.0.1:", false},        {"127.0.0.1:8x", false},
      {"[::2]:80", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_target(c.target), c.loopback) << c.target;
}

TEST(NetworkConfig, OverrideFile) {
  auto cfg = NetworkConfig::from_json_text(R"({
    "pins": {"api.bilibili.com": "127.0.0.1:9000", "evil.example": "8.8.8.8:443",
             "www.bilibili.com": "http://127.0.0.1:9001"},
    "ca_file": "/tmp/ca.pem"})");
  EXPECT_EQ(cfg->pins.at("api.bilibili.com"), "127.0.0.1:9000");
  EXPECT_FALSE(cfg->is_pinned("evil.example"));
  EXPECT_TRUE(cfg->plain_http.count("www.bilibili.com"));
  EXPECT_EQ(cfg->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(cfg->app_key("android").key, "1d8b6e7d45233436");

  auto broken = NetworkConfig::from_json_text("{not json");
  EXPECT_TRUE(broken->pins.empty());
  EXPECT_TRUE(broken->ca_file.empty());
}
