#pragma once
// Signs web-endpoint parameters with the mixin key derived from the two key
// names the service publishes in its navigation reply.
#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "service/http_session.h"
#include "service/params.h"
#include "service/runtime.h"

namespace vorlent::service {

// The pause between tries: min(base * 2^attempt + r, 5.0) s, r in [0, 0.2).
void _sleep_with_backoff(const Runtime& rt, double base, int attempt);
// The length of that pause, for a given random r in [0, 1).
double backoff_seconds(double base, int attempt, double uniform01);
// The HTTP statuses worth another try: rate limiting and passing server trouble.
bool retryable_status(long status);

class WbiSigner {
 public:
  static constexpr std::array<int, 64> mixinKeyEncTab = {
      46, 47, 18, 2,  53, 8,  23, 32, 15, 50, 10, 31, 58, 3,  45, 35, 27, 43, 5,  49, 33, 9,
      42, 19, 29, 28, 14, 39, 12, 38, 41, 13, 37, 48, 7,  16, 24, 55, 40, 61, 26, 17, 0,  1,
      60, 51, 30, 4,  22, 25, 54, 21, 56, 59, 6,  63, 57, 62, 11, 36, 20, 34, 44, 52};

  WbiSigner(HttpSession& session, int retries = 4, double backoff = 0.4,
            Runtime rt = Runtime::real());

  Json _nav();
  static std::string _extract_name(const std::string& url);
  std::pair<std::string, std::string> _get_img_keys();
  static std::string _gen_mixin_key(const std::string& orig);
  std::string get_mixin_key();
  static std::string _clean_val(const std::string& text);
  Params sign(const Params& params);

  // Empties the cached key (anti-412 rotation).
  void clear_mixin_key();
  std::string cached_mixin_key() const;

  int retries;
  double backoff;

 private:
  HttpSession& sess;
  Runtime rt_;
  mutable std::mutex key_mutex_;
  std::string _mixin_key;
};

}  // namespace vorlent::service
