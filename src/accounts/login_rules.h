#pragma once
// The decisions and texts of the login dialogs, as plain functions: what a
// QR poll code means, which phone numbers are sent, what the resend button
// reads, and how an account switch replaces the login in the cookie jar.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/api/api_family.h"
#include "service/http_session.h"
#include "service/json.h"

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::accounts {

// ---- QR-code login ---------------------------------------------------------
struct ScanState {
  bool confirmed = false;     // code 0: the login is done
  bool keep_polling = true;   // false once the code has expired
  std::string status;         // the status line (empty for a confirmed login)
};
ScanState scan_state(std::int64_t code, const std::string& message);

// The success line: "<uname> 登录成功!", "用户 登录成功!" without a name,
// "登录成功!" when the login-state query failed.
std::string qr_success_text(const std::optional<service::Json>& account_info);

// ---- phone numbers, codes and the resend countdown -------------------------
// Blanks (ASCII white space) cut from both ends.
std::string trim_blanks(std::string_view text);
// The message box text for a phone field, or none when the number may be sent
// (exactly eleven digits after trimming).
std::optional<std::string> phone_problem(std::string_view text);
// "重新发送(<n>s)" while counting, "发送验证码" at 0.
std::string resend_label(int seconds_left);
inline constexpr int kResendSeconds = 60;

// ---- the login cookies of an account switch --------------------------------
// The cookies that make a login; a switch replaces these as a group.
const std::vector<std::string>& login_cookie_names();

// The whole jar, to be put back when a switch fails.
struct JarSnapshot {
  std::vector<service::Cookie> cookies;
};
JarSnapshot snapshot_jar(service::BiliClient& client);
void restore_jar(service::BiliClient& client, const JarSnapshot& snapshot);
// Puts a saved account's cookies into the jar: the other account's login
// cookies go first, so none of them survives beside the new ones; the other
// cookies (buvid3, b_nut, ...) are kept unless the map has its own.
void replace_login_cookies(service::BiliClient& client, const service::StringMap& cookies);

// ---- the password login's exchange -----------------------------------------
// Whether the exchange reply holds an identity (both token_info and
// cookie_info present and not empty).
bool exchange_has_identity(const service::Json& reply);

// The first value of a query parameter of a URL, decoded; empty when absent.
std::string url_query_param(const std::string& url, const std::string& name);

}  // namespace vorlent::accounts
