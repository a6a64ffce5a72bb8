#pragma once
// The program's one client of the service: every endpoint family (each in
// service/api/, implemented in its own source file) over one private
// transport core. Code that needs a family or two may include just those
// headers; the session, signers and retried calls stay inside the service.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/api/ai_summary_api.h"
#include "service/api/api_family.h"
#include "service/api/comments_api.h"
#include "service/api/discovery_api.h"
#include "service/api/dynamics_api.h"
#include "service/api/library_api.h"
#include "service/api/live_api.h"
#include "service/api/login_api.h"
#include "service/api/messages_api.h"
#include "service/api/upload_api.h"
#include "service/api/users_api.h"
#include "service/api/video_api.h"
#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "service/params.h"
#include "service/runtime.h"

namespace vorlent::service {

namespace detail {
// Owns the core; the first base, so the core exists before the families that
// hold a reference to it.
struct CoreHolder {
  CoreHolder(std::optional<std::string> ua, int retries, double backoff, Runtime rt,
             std::shared_ptr<const NetworkConfig> config);
  ~CoreHolder();
  std::unique_ptr<ClientCore> owned_core_;
};
}  // namespace detail

class BiliClient : private detail::CoreHolder,
                   public UsersApi,
                   public DiscoveryApi,
                   public VideoApi,
                   public AiSummaryApi,
                   public LoginApi,
                   public LibraryApi,
                   public CommentsApi,
                   public DynamicsApi,
                   public LiveApi,
                   public MessagesApi,
                   public UploadApi {
 public:
  explicit BiliClient(std::optional<std::string> ua = std::nullopt, int retries = 4,
                      double backoff = 0.5, Runtime rt = Runtime::real(),
                      std::shared_ptr<const NetworkConfig> config = nullptr);
  ~BiliClient();
  BiliClient(const BiliClient&) = delete;
  BiliClient& operator=(const BiliClient&) = delete;

  // ---- the cookie jar -----------------------------------------------------
  // Sets each cookie on the service cookie domain, path "/".
  void set_cookies_from_dict(const StringMap& cookies);
  StringMap get_cookies_dict();
  // buvid3 of the service domain, made and stored when there is none.
  std::string get_buvid();
  // The whole jar, for saving and putting back an account switch.
  std::vector<Cookie> cookies() const;
  // Replaces a cookie of the same name, domain and path.
  void set_cookie(const Cookie& cookie);
  void clear_cookies();

  // The headers every request of the client carries (User-Agent, Referer, ...),
  // for streams played outside the client.
  Headers default_headers() const;

  // The hosts, pins and trust this client talks with, for the program's other
  // connections (short links, downloads, WebSocket clients, the updater).
  std::shared_ptr<const NetworkConfig> network_config() const;

 private:
  friend struct ClientCoreAccess;
};

}  // namespace vorlent::service
