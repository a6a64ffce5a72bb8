#pragma once
// A quick way out: leave the event loop, close every top-level window and end
// the process hard 1 s later, without waiting for any thread. The interrupt
// and termination signals take the same way; they arrive through the GUI
// loop, never in a signal handler that would touch wx.
#include <chrono>
#include <memory>
#include <optional>

#include <wx/timer.h>

class wxApp;

namespace vorlent::app {

class FastExitHelper {
 public:
  explicit FastExitHelper(wxApp* app);
  ~FastExitHelper();
  FastExitHelper(const FastExitHelper&) = delete;
  FastExitHelper& operator=(const FastExitHelper&) = delete;

  // Begins the fast exit and returns at once; only the first call acts.
  void fast_exit();
  bool exit_requested() const { return exit_requested_; }

 private:
  void install_signal_handlers();
  void close_application();

  wxApp* app_;
  bool exit_requested_ = false;
  std::optional<std::chrono::system_clock::time_point> start_time_;
  wxTimer end_timer_;
  unsigned signal_sources_[2] = {0, 0};
};

std::unique_ptr<FastExitHelper> setup_fast_exit(wxApp* app);

// Flushes standard output and ends the process with the status, at once.
[[noreturn]] void end_process(int status);

}  // namespace vorlent::app
