#pragma once
// The shell's clock, a seam so that timing rules can be tested.
#include <chrono>
#include <functional>

namespace vorlent::ui {

struct Clock {
  std::function<double()> now_seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
};

}  // namespace vorlent::ui
