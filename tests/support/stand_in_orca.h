#pragma once
// A process of this user named "orca" and started as Orca is, with the
// environment and Orca's options a case gives it, so that the program finds
// it in /proc as it finds Orca. It ends with the object, or with the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vorlent::testing {

class StandInOrca {
 public:
  explicit StandInOrca(std::map<std::string, std::string> env, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                  "import ctypes, time\n"
                                  "ctypes.CDLL(None).prctl(15, b'orca', 0, 0, 0)\n"
                                  "time.sleep(600)\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    std::vector<std::string> entries{"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    options.environment = entries;
    if (start_tied_child(argv, options, pid_) != 0) pid_ = -1;
    // Named once Python has run its first line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid_ > 0 && !(named_ = named_orca()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~StandInOrca() { end(); }
  StandInOrca(const StandInOrca&) = delete;
  StandInOrca& operator=(const StandInOrca&) = delete;

  bool running() const { return named_; }
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool named_orca() const {
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "orca";
  }

  pid_t pid_ = -1;
  bool named_ = false;
};

}  // namespace vorlent::testing
