#pragma once
// Sleep, clock and randomness of the client, injected so that retry and
// back-off rules can be tested at full length without waiting.
#include <cstdint>
#include <functional>

namespace vorlent::service {

struct Runtime {
  std::function<void(double seconds)> sleep;
  std::function<std::int64_t()> unix_time;  // whole seconds
  std::function<double()> uniform01;        // uniform in [0, 1), for pauses
  std::function<std::uint64_t()> random_u64;  // for device ids and nonces

  static Runtime real();
};

}  // namespace vorlent::service
