/*
 * Turns login replies and typed input into decisions and display texts, and swaps the login held
 * in a client's cookie jar. The text, phone and reply checks work from their arguments alone. The
 * jar functions change the client they are given and belong in one order: take a snapshot, replace
 * the login cookies, then restore the snapshot if the new login is not accepted.
 */
#include "accounts/login_rules.h"

#include <algorithm>

#include "service/bili_api.h"

namespace vorlent::accounts {

// Both 0 and 86038 end the polling, so a caller must look at confirmed to tell a finished login
// from an expired code. An unlisted code keeps the polling going and shows the service's message.
ScanState scan_state(std::int64_t code, const std::string& message) {
  switch (code) {
    case 0:
      return {true, false, ""};
    case 86038:
      return {false, false, "二维码已失效,请刷新"};
    case 86090:
      return {false, true, "已扫码,请在手机上确认"};
    case 86101:
      return {false, true, "等待扫码..."};
    default:
      return {false, true, "状态: " + message};
  }
}

std::string qr_success_text(const std::optional<service::Json>& account_info) {
  if (!account_info) return "登录成功!";
  std::string name = service::text_at(*account_info, "uname");
  if (name.empty()) name = "用户";
  return name + " 登录成功!";
}

std::string trim_blanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> phone_problem(std::string_view text) {
  std::string phone = trim_blanks(text);
  if (phone.empty()) return "请输入手机号";
  bool digits = std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Only the ends were trimmed, so blanks inside still count: "123 4567 8901" has 13 characters
  // and is refused.
  if (phone.size() != 11 || !digits) return "请输入正确的手机号";
  return std::nullopt;
}

std::string resend_label(int seconds_left) {
  if (seconds_left <= 0) return "发送验证码";
  return "重新发送(" + std::to_string(seconds_left) + "s)";
}

const std::vector<std::string>& login_cookie_names() {
  static const std::vector<std::string> names = {"SESSDATA", "bili_jct", "DedeUserID",
                                                 "DedeUserID__ckMd5", "sid"};
  return names;
}

JarSnapshot snapshot_jar(service::BiliClient& client) { return {client.cookies()}; }

void restore_jar(service::BiliClient& client, const JarSnapshot& snapshot) {
  client.clear_cookies();
  for (const auto& c : snapshot.cookies) client.set_cookie(c);
}

void replace_login_cookies(service::BiliClient& client, const service::StringMap& cookies) {
  const auto& names = login_cookie_names();
  // The cookies to keep must be gathered before the jar is cleared, since clearing drops them too;
  // the new map goes in last.
  std::vector<service::Cookie> kept;
  for (auto& c : client.cookies())
    if (std::find(names.begin(), names.end(), c.name) == names.end()) kept.push_back(std::move(c));
  client.clear_cookies();
  for (const auto& c : kept) client.set_cookie(c);
  client.set_cookies_from_dict(cookies);
}

bool exchange_has_identity(const service::Json& reply) {
  auto present = [](const service::Json& v) {
    if (v.is_null()) return false;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_object() || v.is_array()) return !v.empty();
    // Numbers and booleans count as present whatever their value, even 0 or false.
    return true;
  };
  if (!present(service::member(reply, "token_info"))) return false;
  // The client lists the reply's header cookies under cookie_info.cookies,
  // so a reply without cookie_info comes back as {"cookies": []}.
  const service::Json& info = service::member(reply, "cookie_info");
  if (!present(info)) return false;
  // An object holding cookies alone is judged by that list; with another key beside it, being
  // non-empty is enough.
  if (info.is_object() && info.size() == 1 && info.contains("cookies"))
    return present(info["cookies"]);
  return true;
}

std::string url_query_param(const std::string& url, const std::string& name) {
  auto q = url.find('?');
  if (q == std::string::npos) return {};
  std::string_view query(url);
  query.remove_prefix(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  // For b in "?a=1&b=x%20y#top" the fragment is gone by now; the pair a=1 is skipped and b gives
  // "x y". A name without '=' gives an empty string, just as an absent one does.
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (service::percent_decode(pair.substr(0, eq), true) == name)
      return eq == std::string_view::npos ? std::string() : service::percent_decode(pair.substr(eq + 1), true);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace vorlent::accounts
