#pragma once
// A client wired to a fresh fake service with an injected runtime, shared by
// the endpoint-family tests.
#include <functional>
#include <memory>
#include <string>

#include "service/bili_api.h"
#include "support/fake_service.h"

namespace vorlent::testing {

struct EndpointFixture {
  FakeService fake;
  FakeRuntime rt;
  std::unique_ptr<service::BiliClient> client;
  EndpointFixture() {
    client = std::make_unique<service::BiliClient>(std::nullopt, 4, 0.5, rt.runtime(),
                                                   fake.config());
  }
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
