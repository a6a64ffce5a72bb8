#pragma once
// The program's one client of the service. Endpoint families live in their
// own source files (discovery.cpp, video.cpp, ...) as methods of this class.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "service/app_signer.h"
#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "service/params.h"
#include "service/runtime.h"
#include "service/wbi_signer.h"

namespace vorlent::service {

inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36";

using StringMap = std::map<std::string, std::string>;

class BiliClient {
 public:
  explicit BiliClient(std::optional<std::string> ua = std::nullopt, int retries = 4,
                      double backoff = 0.5, Runtime rt = Runtime::real(),
                      std::shared_ptr<const NetworkConfig> config = nullptr);
  BiliClient(const BiliClient&) = delete;
  BiliClient& operator=(const BiliClient&) = delete;

  static inline const std::string API_SEARCH =
      "https://api.bilibili.com/x/web-interface/wbi/search/type";
  static inline const std::string API_HOME_FEED =
      "https://api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd";

  // ---- core -------------------------------------------------------------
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

  // ---- shared helpers of the endpoint families ---------------------------
  // The envelope rule: the payload (`data`, or `result` for PGC endpoints),
  // an empty object when it is missing or null; otherwise BiliApiError with
  // action + "失败: " + message.
  static Json _payload(const Json& reply, const std::string& action,
                       const char* payload_key = "data");
  // The envelope's message text (message, msg, or "未知错误").
  static std::string _envelope_message(const Json& reply);
  // A direct call: one request through the session, no retries. The reply is
  // parsed as JSON whatever its status; HttpError and JsonParseError pass
  // through to the caller.
  Json _direct_post(const std::string& url, const Params& form, const Headers& headers = {});
  Json _direct_get(const std::string& url, const Params& params = {}, const Headers& headers = {});
  // Sets a cookie on the service cookie domain, path "/".
  void _set_service_cookie(const std::string& name, const std::string& value);
  std::string _cookie_value(const std::string& name);

  // ---- discovery endpoints ----------------------------------------------

  // ---- video endpoints ----------------------------------------------------

  // ---- AI summary ---------------------------------------------------------

  // ---- login endpoints ----------------------------------------------------

  // ---- user and relation endpoints ---------------------------------------
  // AccountInfo: the navigation reply's data as it comes. -101 raises "账号未登录".
  Json get_user_info();

  // ---- library endpoints --------------------------------------------------

  // ---- comment, dynamic and article endpoints -----------------------------

  // ---- live endpoints -----------------------------------------------------

  // ---- private message endpoints ------------------------------------------

  // ---- upload endpoints ---------------------------------------------------

  // ---- members --------------------------------------------------------------
  std::shared_ptr<HttpSession> sess;
  int retries;
  double backoff;
  Runtime rt;
  std::unique_ptr<WbiSigner> signer;
  AppSigner app_signer;
  const std::string APP_KEY;
  const std::string APP_SEC;

 private:
  std::pair<Json, long> _request_with_retry(HttpRequest request);
};

}  // namespace vorlent::service
