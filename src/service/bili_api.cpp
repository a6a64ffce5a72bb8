#include "service/bili_api.h"

#include "service/internal/client_core.h"

namespace vorlent::service {

namespace detail {
CoreHolder::CoreHolder(std::optional<std::string> ua, int retries, double backoff, Runtime rt,
                       std::shared_ptr<const NetworkConfig> config)
    : owned_core_(std::make_unique<ClientCore>(ua.value_or(kDefaultUserAgent), retries, backoff,
                                               std::move(rt), std::move(config))) {}
CoreHolder::~CoreHolder() = default;
}  // namespace detail

BiliClient::BiliClient(std::optional<std::string> ua, int retries, double backoff, Runtime rt,
                       std::shared_ptr<const NetworkConfig> config)
    : CoreHolder(std::move(ua), retries, backoff, std::move(rt), std::move(config)),
      UsersApi(*owned_core_),
      DiscoveryApi(*owned_core_),
      VideoApi(*owned_core_, *this),
      AiSummaryApi(*owned_core_),
      LoginApi(*owned_core_),
      LibraryApi(*owned_core_, *this, *this),
      CommentsApi(*owned_core_),
      DynamicsApi(*owned_core_, *this),
      LiveApi(*owned_core_, *this, *this),
      MessagesApi(*owned_core_),
      UploadApi(*owned_core_) {}

BiliClient::~BiliClient() = default;

ClientCore& ClientCoreAccess::of(BiliClient& client) { return *client.owned_core_; }

void BiliClient::set_cookies_from_dict(const StringMap& cookies) {
  owned_core_->set_cookies_from_dict(cookies);
}

StringMap BiliClient::get_cookies_dict() { return owned_core_->get_cookies_dict(); }

std::string BiliClient::get_buvid() { return owned_core_->get_buvid(); }

std::vector<Cookie> BiliClient::cookies() const { return owned_core_->sess->cookies(); }

void BiliClient::set_cookie(const Cookie& cookie) { owned_core_->sess->set_cookie(cookie); }

void BiliClient::clear_cookies() { owned_core_->sess->clear_cookies(); }

Headers BiliClient::default_headers() const { return owned_core_->sess->default_headers(); }

std::shared_ptr<const NetworkConfig> BiliClient::network_config() const {
  return owned_core_->sess ? owned_core_->sess->config_ptr() : nullptr;
}

std::string ApiFamily::_envelope_message(const Json& reply) {
  std::string m = text_at(reply, "message");
  if (m.empty()) m = text_at(reply, "msg");
  if (m.empty()) m = "未知错误";
  return m;
}

Json ApiFamily::_payload(const Json& reply, const std::string& action, const char* payload_key) {
  const Json& code = member(reply, "code");
  if (!code.is_number() || as_int(code, -1) != 0)
    throw BiliApiError(action + "失败: " + _envelope_message(reply));
  const Json& payload = member(reply, payload_key);
  if (payload.is_null()) return Json::object();
  return payload;
}

Json ApiFamily::_payload(Json&& reply, const std::string& action, const char* payload_key) {
  const Json& code = member(reply, "code");
  if (!code.is_number() || as_int(code, -1) != 0)
    throw BiliApiError(action + "失败: " + _envelope_message(reply));
  if (!reply.is_object()) return Json::object();
  auto it = reply.find(payload_key);
  if (it == reply.end() || it->is_null()) return Json::object();
  return std::move(*it);
}

}  // namespace vorlent::service
