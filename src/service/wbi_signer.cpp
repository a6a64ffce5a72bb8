/*
 * Adds a timestamp and an MD5 signature to request parameters. sign() takes the key from
 * get_mixin_key(), which returns the cached one or builds it from two image names in the
 * navigation reply, with a second endpoint as fallback. The cached key is shared between threads
 * and guarded by key_mutex_. It has no expiry: a caller that wants a fresh key calls
 * clear_mixin_key() before signing again.
 */
#include "service/wbi_signer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/log.h"
#include "service/bili_api_error.h"
#include "service/hash.h"
#include "service/network_config.h"
#include "service/transfer_failure.h"

namespace vorlent::service {

// With base 0.4, attempt 0 gives 0.4 to 0.6 s and attempt 3 gives 3.2 to 3.4 s; attempt 4 would
// reach 6.4 s and is cut to 5.
double backoff_seconds(double base, int attempt, double uniform01) {
  return std::min(base * std::pow(2.0, attempt) + uniform01 * 0.2, 5.0);
}

void _sleep_with_backoff(const Runtime& rt, double base, int attempt) {
  rt.sleep(backoff_seconds(base, attempt, rt.uniform01()));
}

bool retryable_status(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

WbiSigner::WbiSigner(HttpSession& session, int retries_, double backoff_, Runtime rt)
    : retries(retries_), backoff(backoff_), sess(session), rt_(std::move(rt)) {}

// Makes up to retries + 1 tries. A transport error, a retryable status or a 200 whose body does
// not parse leads to another try; any other status ends the loop at once.
Json WbiSigner::_nav() {
  HttpRequest req;
  req.url = url_of(Host::Api, "/x/web-interface/nav");
  req.timeout_seconds = 10;
  long last_status = -1;
  int last_transfer_failure = 0;  // libcurl's code of the last try that got no reply
  for (int i = 0; i <= retries; ++i) {
    try {
      HttpResponse res = sess.send(req);
      last_status = res.status;
      if (res.status == 200) {
        Json j = parse_json(res.body);
        if (!j.is_discarded()) return j;
      } else if (!retryable_status(res.status)) {
        break;
      }
    } catch (const HttpError& e) {
      log_warning(std::string("nav request failed: ") + e.what());
      last_transfer_failure = e.curl_code();
    }
    if (i < retries) _sleep_with_backoff(rt_, backoff, i);
  }
  // last_status survives later transport errors, so a 503 followed by a lost connection is
  // reported as HTTP 503. The TLS text appears only if no try got a reply.
  if (last_status < 0 && is_tls_failure(last_transfer_failure))
    throw BiliApiError("NAV 请求失败：" + transfer_failure_text(last_transfer_failure));
  throw BiliApiError("NAV 请求失败：HTTP " +
                     (last_status < 0 ? std::string("??") : std::to_string(last_status)));
}

std::string WbiSigner::_extract_name(const std::string& url) {
  auto slash = url.rfind('/');
  std::string file = slash == std::string::npos ? url : url.substr(slash + 1);
  auto dot = file.find('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::pair<std::string, std::string> WbiSigner::_get_img_keys() {
  Json nav = _nav();
  const Json& img = member(member(nav, "data"), "wbi_img");
  std::string img_url = text_at(img, "img_url");
  std::string sub_url = text_at(img, "sub_url");
  // One missing address is enough to ask the fallback, whose non-empty values then replace both.
  if (img_url.empty() || sub_url.empty()) {
    HttpRequest req;
    req.url = url_of(Host::Api, "/x/web-interface/wbi/index/top/feed/rcmd/ri");
    req.timeout_seconds = 10;
    HttpResponse res = sess.send(req);  // a transport failure reaches the caller
    if (res.status == 200) {
      const Json reply = parse_json(res.body);
      const Json& alt = member(member(reply, "data"), "wbi_img");
      std::string a = text_at(alt, "img_url"), b = text_at(alt, "sub_url");
      if (!a.empty()) img_url = a;
      if (!b.empty()) sub_url = b;
    }
  }
  if (img_url.empty() || sub_url.empty()) throw BiliApiError("无法获取 WBI 图片 key");
  return {_extract_name(img_url), _extract_name(sub_url)};
}

std::string WbiSigner::_gen_mixin_key(const std::string& orig) {
  // The table's positions run up to 63, so a shorter text would be read past its end. The key
  // starts with orig[46] and orig[47], and only the first 32 of the 64 reordered characters are
  // kept.
  if (orig.size() < 64) throw std::runtime_error("WBI key names are too short");
  std::string key;
  for (int pos : mixinKeyEncTab) key += orig[static_cast<size_t>(pos)];
  return key.substr(0, 32);
}

std::string WbiSigner::get_mixin_key() {
  {
    std::lock_guard lock(key_mutex_);
    if (!_mixin_key.empty()) return _mixin_key;
  }
  // Fetched outside the lock: two threads may both fetch; both keys are valid.
  auto [img, sub] = _get_img_keys();
  std::string key = _gen_mixin_key(img + sub);
  std::lock_guard lock(key_mutex_);
  _mixin_key = key;
  return key;
}

void WbiSigner::clear_mixin_key() {
  std::lock_guard lock(key_mutex_);
  _mixin_key.clear();
}

std::string WbiSigner::cached_mixin_key() const {
  std::lock_guard lock(key_mutex_);
  return _mixin_key;
}

std::string WbiSigner::_clean_val(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '!' && c != '\'' && c != '(' && c != ')' && c != '*') out += c;
  return out;
}

Params WbiSigner::sign(const Params& params) {
  std::string key = get_mixin_key();
  Params signed_params = params;
  signed_params["wts"] = rt_.unix_time();
  Params cleaned;
  // The hash covers wts, so it is added first. Characters are stripped only in the hashed copy;
  // the returned parameters keep their values.
  for (const auto& [k, v] : signed_params) cleaned[k] = _clean_val(param_text(v));
  std::string query = encode_query(cleaned, /*space_as_plus=*/true);
  signed_params["w_rid"] = md5_hex(query + key);
  return signed_params;
}

}  // namespace vorlent::service
