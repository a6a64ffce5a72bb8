#pragma once
// The demo service run as scripts/demo runs it: started with the file it
// writes its override to, ended with the termination signal, which it also
// receives when the test process ends first (an aborted test).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace vorlent::testing {

class DemoServiceProcess {
 public:
  DemoServiceProcess() = default;
  DemoServiceProcess(const DemoServiceProcess&) = delete;
  DemoServiceProcess& operator=(const DemoServiceProcess&) = delete;
  ~DemoServiceProcess() { stop(); }

  // 0 when the service started, else the errno of what failed. Called
  // from the test's main thread (see support/child_process.h).
  int start(const std::string& program, const std::string& override_file) {
    override_ = override_file;
    ChildOptions options;
    // Its clean stop, which also removes its media folder.
    options.death_signal = SIGTERM;
    return start_tied_child({program, override_file}, options, pid_);
  }
  pid_t pid() const { return pid_; }
  // Waits until the override is there (it is renamed into place whole);
  // false when the service ended first or the time ran out.
  bool wait_for_override(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(override_)) return true;
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(override_);
  }
  void stop() {
    // Never a pid of -1: that would signal every process of the user.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string override_;
};

}  // namespace vorlent::testing
