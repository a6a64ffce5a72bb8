#pragma once
// Signs mobile-app parameters: appkey plus the MD5 of the sorted,
// percent-encoded query followed by the app secret.
#include <string>

#include "service/network_config.h"
#include "service/params.h"

namespace vorlent::service {

class AppSigner {
 public:
  // A platform outside "android", "android_hd" and "tv" gets the Android pair.
  explicit AppSigner(const std::string& platform = "android",
                     const NetworkConfig& config = *NetworkConfig::defaults());

  Params sign(const Params& params) const;

  std::string appkey;
  std::string appsec;
};

// The canonical query and signature both ways share; space_as_plus selects
// the form encoding of the login bodies.
std::string app_signature(const Params& params_with_appkey, const std::string& secret,
                          bool space_as_plus);

}  // namespace vorlent::service
