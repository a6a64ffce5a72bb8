/*
 * Writes log lines to standard output and masks secret values in URLs. log_line does no masking,
 * so callers must pass a URL through redact_url before they build the text.
 */
#include "common/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

namespace vorlent {

namespace {
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

bool is_secret_field(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kSecret = {
      "csrf",     "csrf_token", "access_key", "access_token", "refresh_token",
      "token",    "password",   "tel",        "code",         "captcha_key",
      "sessdata", "bili_jct",   "key",        "auth_code"};
  // The whole name is compared in lower case, so "Token" matches. The cast to unsigned char
  // matters because std::tolower is undefined for negative values.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kSecret.begin(), kSecret.end(), lower) != kSecret.end();
}
}  // namespace

void log_line(std::string_view level, std::string_view text) {
  // Holds the lock through the flush, so lines from different threads do not mix.
  std::lock_guard lock(log_mutex());
  // The views need not end in a NUL, so the lengths are passed along.
  std::fprintf(stdout, "[%.*s] %.*s\n", static_cast<int>(level.size()), level.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

std::string redact_url(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, q + 1));
  std::string_view rest = url.substr(q + 1);
  std::string_view fragment;
  // The fragment is set aside first, or it would count as part of the last value and vanish with
  // it. "/p?a=1&token=x#f" becomes "/p?a=1&token=***#f".
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h);
    rest = rest.substr(0, h);
  }
  bool first = true;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (!first) out += '&';
    first = false;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    if (eq != std::string_view::npos && is_secret_field(name)) {
      out.append(name);
      out += "=***";
    } else {
      out.append(pair);
    }
  }
  out.append(fragment);
  return out;
}

}  // namespace vorlent
