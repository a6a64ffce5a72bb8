#pragma once
// A quick way out: leave the event loop, close every top-level window and end
// the process hard 1 s later, waiting for no thread but the bounded work the
// closing windows began for the end (common/before_exit.h). The interrupt
// and termination signals take the same way; they arrive through the GUI
// loop, never in a signal handler that would touch wx. Modal dialogs are
// ended first, and the windows closed only once every ShowModal has
// returned: a dialog on the stack of the code that showed it would otherwise
// be deleted by its closing parent and then again when that stack unwinds.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/weakref.h>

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
  // Every dialog inside its ShowModal, innermost last.
  class ModalDialogs : public wxModalDialogHook {
   public:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    // Ends the innermost one (once); false when none is open.
    bool end_innermost();

   private:
    struct Open {
      wxDialog* dialog;
      wxWeakRef<wxDialog> alive;
      bool ended = false;
    };
    std::vector<Open> open_;
  };

  void install_signal_handlers();
  void close_application();

  wxApp* app_;
  bool exit_requested_ = false;
  std::optional<std::chrono::system_clock::time_point> start_time_;
  wxTimer end_timer_;
  // Looks again, from whichever loop runs, until the modal loops are gone.
  wxTimer modal_timer_;
  ModalDialogs modal_dialogs_;
  unsigned signal_sources_[2] = {0, 0};
};

std::unique_ptr<FastExitHelper> setup_fast_exit(wxApp* app);

// Ends the process with the status once the work begun for its end has
// finished (common/before_exit.h), within that work's bound, and standard
// output is flushed.
[[noreturn]] void end_process(int status);

}  // namespace vorlent::app
