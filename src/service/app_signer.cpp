/*
 * Signs request parameters for one platform, whose key and secret are copied from the
 * configuration at construction.
 */
#include "service/app_signer.h"

#include "service/hash.h"

namespace vorlent::service {

AppSigner::AppSigner(const std::string& platform, const NetworkConfig& config) {
  const AppKeyPair& pair = config.app_key(platform);
  appkey = pair.key;
  appsec = pair.secret;
}

std::string app_signature(const Params& params, const std::string& secret, bool space_as_plus) {
  return md5_hex(encode_query(params, space_as_plus) + secret);
}

Params AppSigner::sign(const Params& params) const {
  Params out = params;
  out["appkey"] = appkey;
  // The appkey must already be in place to be covered by the hash. The right side is evaluated
  // first, so this assignment's own "sign" entry isn't hashed.
  out["sign"] = app_signature(out, appsec, /*space_as_plus=*/false);
  return out;
}

}  // namespace vorlent::service
