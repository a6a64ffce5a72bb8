#pragma once
// A client wired to a fresh fake service with an injected runtime, shared by
// the tests of the endpoint families and of the features above them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "service/bili_api.h"
#include "support/fake_service.h"

namespace vorlent::testing {

struct ClientFixture {
  FakeService fake;
  FakeRuntime rt;
  std::unique_ptr<service::BiliClient> client;

  explicit ClientFixture(int retries = 4) {
    client = std::make_unique<service::BiliClient>(std::nullopt, retries, 0.5, rt.runtime(),
                                                   fake.config());
  }
  // The two login cookies the service's state-changing calls need.
  void log_in(const std::string& sessdata = "sess", const std::string& bili_jct = "jct42") {
    client->set_cookies_from_dict({{"SESSDATA", sessdata}, {"bili_jct", bili_jct}});
  }
  // The one request the fake saw on this path (the last when there were more).
  LoggedRequest only(const std::string& path) const {
    auto reqs = fake.requests_to(path);
    EXPECT_EQ(reqs.size(), 1u) << path;
    return reqs.empty() ? LoggedRequest{} : reqs.back();
  }
};

using EndpointFixture = ClientFixture;

// A client with the login cookies set.
struct LoggedInFixture : ClientFixture {
  LoggedInFixture() { log_in(); }
};

// The BiliApiError text of the call, or "" when it did not raise one.
inline std::string api_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const service::BiliApiError& e) {
    return e.what();
  }
  return "";
}

}  // namespace vorlent::testing
