#include "common/before_exit.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "common/log.h"

namespace vorlent {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  std::multiset<std::string> running;
  Clock::time_point deadline{};
};

// Never destroyed: a piece may finish while the process's statics go.
Pending& pending() {
  static auto* p = new Pending;
  return *p;
}

}  // namespace

void run_before_exit(std::string what, std::function<void()> work, std::chrono::milliseconds bound) {
  Pending& p = pending();
  {
    std::lock_guard lock(p.mu);
    p.running.insert(what);
    p.deadline = std::max(p.deadline, Clock::now() + bound);
  }
  auto finished = [what] {
    Pending& p = pending();
    {
      std::lock_guard lock(p.mu);
      p.running.erase(p.running.find(what));
    }
    p.cv.notify_all();
  };
  try {
    std::thread([what, work = std::move(work), finished] {
      try {
        work();
      } catch (const std::exception& e) {
        log_warning(what + " failed: " + e.what());
      } catch (...) {
        log_warning(what + " failed");
      }
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    log_warning(what + " could not start: " + e.what());
    finished();
  }
}

bool wait_for_work_before_exit() {
  Pending& p = pending();
  std::unique_lock lock(p.mu);
  if (p.cv.wait_until(lock, p.deadline, [&] { return p.running.empty(); })) return true;
  for (const auto& what : p.running) log_warning(what + " was cut by the end of the process");
  return false;
}

}  // namespace vorlent
