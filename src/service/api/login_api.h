#pragma once
// QR, SMS and password logins, the safety-centre checks and the token exchange.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/api/api_family.h"

namespace vorlent::service {

class LoginApi : protected ApiFamily {
 public:
  explicit LoginApi(ClientCore& core) : ApiFamily(core) {}

  Json qr_login_generate();
  Json qr_login_poll(const std::string& qrcode_key);
  Json get_login_key();
  Json send_sms_code(const std::string& tel, const std::string& cid,
                     const std::optional<Json>& captcha_data = std::nullopt,
                     const std::optional<std::string>& login_session_id = std::nullopt,
                     const std::optional<std::string>& buvid = std::nullopt);
  Json login_by_sms(const std::string& tel, const std::string& cid, const std::string& code,
                    const std::string& captcha_key,
                    const std::optional<std::string>& login_session_id = std::nullopt,
                    const std::optional<std::string>& buvid = std::nullopt);
  Json login_by_password(const std::string& username, const std::string& password,
                         const std::optional<Json>& captcha_data = std::nullopt,
                         const std::optional<std::string>& buvid = std::nullopt);
  Json safe_center_get_info(const std::string& tmp_token);
  Json pre_capture();
  Json safe_center_sms_code(const std::string& tmp_token, const Json& captcha_data,
                            const std::string& referer_url);
  Json safe_center_sms_verify(const std::string& code, const std::string& tmp_code,
                              const std::string& request_id, const std::string& source,
                              const std::string& captcha_key, const std::string& referer_url);
  Json oauth2_access_token(const std::string& code);
  // Captcha parameters (gt, challenge, token), or none when the service refuses.
  std::optional<Json> _get_pre_captcha();
  std::string _generate_buvid();
  std::string _generate_device_id();
  // One POST of an app-style login through a fresh session without default
  // headers or cookies; the reply and its Set-Cookie values.
  std::pair<Json, std::vector<Cookie>> _app_login_post(const std::string& path, Params& form,
                                                       bool full_headers = true);
  // Copies cookie_info and the reply's Set-Cookie values into the jar and
  // returns the payload with them listed under cookie_info.cookies.
  Json _store_login_cookies(Json payload, const std::vector<Cookie>& header_cookies);
  // The contact address inside the Android HD app's User-Agent (a setting).
  std::string app_contact_email = "noreply@vorlent.invalid";
};

}  // namespace vorlent::service
