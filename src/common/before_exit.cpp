/*
 * Keeps a register of background pieces of work so that the end of the process can wait for them.
 * A piece is entered with its deadline before its thread starts, and leaves the register when the
 * work returns, throws or cannot be started. The waiting side sleeps on the condition variable
 * that each departure signals. One mutex guards the register and its counter.
 */
#include "common/before_exit.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/log.h"

namespace vorlent {

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  std::string what;
  Clock::time_point deadline;
};

struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  // Each piece with its own bound, which goes with it once it finishes.
  std::map<std::uint64_t, Piece> running;
  std::uint64_t next = 0;
};

// Never destroyed: a piece may finish while the process's statics go.
Pending& pending() {
  static auto* p = new Pending;
  return *p;
}

}  // namespace

void run_before_exit(std::string what, std::function<void()> work, std::chrono::milliseconds bound) {
  Pending& p = pending();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(p.mu);
    id = p.next++;
    // Entered before the thread exists, so a wait that begins right after this call cannot miss
    // the piece.
    p.running.emplace(id, Piece{what, Clock::now() + bound});
  }
  auto finished = [id] {
    Pending& p = pending();
    {
      std::lock_guard lock(p.mu);
      p.running.erase(id);
    }
    p.cv.notify_all();
  };
  try {
    std::thread([what, work = std::move(work), finished] {
      // An exception that left the thread function would end the whole process, so failures stop
      // here as log lines.
      try {
        work();
      } catch (const std::exception& e) {
        log_warning(what + " failed: " + e.what());
      } catch (...) {
        log_warning(what + " failed");
      }
      // Comes after the logging, so the waiting side is not released before the failure has been
      // written.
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
  for (;;) {
    if (p.running.empty()) return true;
    Clock::time_point last{};
    // Worked out again after every wake. With bounds of 2 s and 5 s the wait lasts up to 5 s, but
    // falls back to 2 s once the longer piece has finished.
    for (const auto& [id, piece] : p.running) last = std::max(last, piece.deadline);
    if (Clock::now() >= last) break;
    p.cv.wait_until(lock, last);
  }
  for (const auto& [id, piece] : p.running) log_warning(piece.what + " was cut by the end of the process");
  return false;
}

}  // namespace vorlent
