#pragma once
// Starts the built program as a user would, with the host override that
// points its network check and guard at loopback.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace vorlent::testing {

// Variables set for one run over the test's own environment; nullopt
// takes one out.
using RunEnvironment = std::map<std::string, std::optional<std::string>>;

// What a run's home holds before the program starts (saved logins, keys).
using PrepareHome = std::function<void(const std::filesystem::path& home)>;

class ProgramRun {
 public:
  explicit ProgramRun(const std::string& override_file, const RunEnvironment& environment = {},
                      const PrepareHome& prepare = {});
  ~ProgramRun();  // kills the program if it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The exit status, or nothing when it still runs after `seconds`; -1 when
  // it ended by a signal.
  std::optional<int> wait_exit(double seconds);
  void send_signal(int sig) const;
  pid_t pid() const { return pid_; }
  std::string output() const;  // its standard output so far, then its standard error
  bool output_has(const std::string& text) const;
  std::string error_output() const;  // its standard error alone
  // HOME of the run (XDG_DATA_HOME is its .local/share), removed with it.
  const std::string& home() const { return home_; }

 private:
  // The run's output and home; removed once the program is gone.
  TempFolder folder_{"run"};
  pid_t pid_ = -1;
  std::string output_file_;
  std::string error_file_;
  std::string home_;
  std::optional<int> status_;
};

// Polls `condition` every 20 ms for up to `seconds`.
template <class F>
bool eventually(F condition, double seconds);

}  // namespace vorlent::testing

#include <chrono>
#include <thread>

template <class F>
bool vorlent::testing::eventually(F condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
