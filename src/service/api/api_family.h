#pragma once
// What every endpoint family shares: the core it calls through and the
// envelope rule of the service's replies.
#include <map>
#include <string>

#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "service/params.h"

namespace vorlent::service {

inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36";

using StringMap = std::map<std::string, std::string>;

class ClientCore;

class ApiFamily {
 public:
  // The envelope rule: the payload (`data`, or `result` for PGC endpoints),
  // an empty object when it is missing or null; otherwise BiliApiError with
  // action + "失败: " + message.
  static Json _payload(const Json& reply, const std::string& action,
                       const char* payload_key = "data");
  // The same, taking the payload out of a reply that is no longer needed
  // instead of copying it.
  static Json _payload(Json&& reply, const std::string& action,
                       const char* payload_key = "data");
  // The envelope's message text (message, msg, or "未知错误").
  static std::string _envelope_message(const Json& reply);

 protected:
  explicit ApiFamily(ClientCore& core) : core_(core) {}
  ApiFamily(const ApiFamily&) = delete;
  ApiFamily& operator=(const ApiFamily&) = delete;
  ~ApiFamily() = default;

  ClientCore& core_;
};

}  // namespace vorlent::service
