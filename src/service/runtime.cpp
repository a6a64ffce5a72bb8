/*
 * Supplies the real sleep, clock and random sources as function objects. Each random function
 * keeps its own generator behind its own mutex; being static, these are shared by all Runtime
 * objects and may be called from several threads.
 */
#include "service/runtime.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace vorlent::service {

Runtime Runtime::real() {
  Runtime rt;
  rt.sleep = [](double seconds) {
    // Zero or a negative pause returns at once.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  rt.unix_time = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  rt.uniform01 = [] {
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(m);
    return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
  };
  rt.random_u64 = [] {
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(m);
    return gen();
  };
  return rt;
}

}  // namespace vorlent::service
