#pragma once
// The transport core behind every endpoint family: the session and its cookie
// jar, retries with back-off under one overall deadline, the 412 recovery and
// both signers. Only the service library and its own tests include this; the
// rest of the program talks to BiliClient.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/api/api_family.h"
#include "service/app_signer.h"
#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "service/params.h"
#include "service/runtime.h"
#include "service/wbi_signer.h"

namespace vorlent::service {

class BiliClient;

class ClientCore {
 public:
  ClientCore(const std::string& ua, int retries, double backoff, Runtime rt,
             std::shared_ptr<const NetworkConfig> config);
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  std::string _rand_buvid();
  void _ensure_base_cookies();
  void _rotate_anti_412();
  Params _add_wbi_sign(const Params& params);
  std::pair<Json, long> _get_json_with_retry(const std::string& url, const Params& params = {},
                                             const Headers& headers = {});
  std::pair<Json, long> _post_json_with_retry(const std::string& url,
                                              const std::optional<Params>& data = std::nullopt,
                                              const std::optional<Json>& json = std::nullopt,
                                              const Headers& headers = {});
  Json _call_with_anti_412(const std::string& url, const std::function<Params()>& params_builder);
  std::string _get_csrf();
  void set_cookies_from_dict(const StringMap& cookies);
  StringMap get_cookies_dict();
  std::string get_buvid();
  // Sets appkey and sign in the caller's form (Android HD pair) and returns it.
  Params& _app_sign(Params& params);

  // A direct call: one request through the session, no retries. The reply is
  // parsed as JSON whatever its status; HttpError and JsonParseError pass
  // through to the caller.
  Json _direct_post(const std::string& url, const Params& form, const Headers& headers = {});
  Json _direct_get(const std::string& url, const Params& params = {}, const Headers& headers = {});
  // Sets a cookie on the service cookie domain, path "/".
  void _set_service_cookie(const std::string& name, const std::string& value);
  std::string _cookie_value(const std::string& name);

  std::shared_ptr<HttpSession> sess;
  int retries;
  double backoff;
  // Seconds that all tries of one retried call may take together (0: no
  // limit beyond each try's own time-out).
  double call_deadline_seconds = 20.0;
  Runtime rt;
  std::unique_ptr<WbiSigner> signer;
  AppSigner app_signer;
  const std::string APP_KEY;
  const std::string APP_SEC;

  // One request with the retries, back-off and deadline above; the body of
  // the retried GET and POST, for requests that set more than those two do.
  std::pair<Json, long> _request_with_retry(HttpRequest request);
};

// The core a client holds, for the service's own code and tests.
struct ClientCoreAccess {
  static ClientCore& of(BiliClient& client);
};
inline ClientCore& core_of(BiliClient& client) { return ClientCoreAccess::of(client); }

namespace detail {
// A path on the main API host.
inline std::string api(std::string_view path) { return url_of(Host::Api, path); }
}  // namespace detail

}  // namespace vorlent::service
