#include "app/fast_exit.h"

#include <glib-unix.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "common/log.h"

namespace vorlent::app {

void end_process(int status) {
  std::fflush(stdout);
  _exit(status);
}

namespace {
gboolean on_signal(gpointer data) {
  log_info("fast exit: signal received");
  static_cast<FastExitHelper*>(data)->fast_exit();
  return G_SOURCE_CONTINUE;
}
}  // namespace

FastExitHelper::FastExitHelper(wxApp* app) : app_(app) {
  end_timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { end_process(0); });
  install_signal_handlers();
}

FastExitHelper::~FastExitHelper() {
  for (unsigned id : signal_sources_)
    if (id) g_source_remove(id);
}

void FastExitHelper::install_signal_handlers() {
  // GLib's unix-signal sources run the callback from the GUI loop's own
  // dispatch, so fast_exit runs on the GUI thread as a plain call.
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) signal_sources_[i] = g_unix_signal_add(signals[i], on_signal, this);
}

void FastExitHelper::fast_exit() {
  if (exit_requested_) return;
  exit_requested_ = true;
  start_time_ = std::chrono::system_clock::now();
  try {
    if (app_) app_->CallAfter([this] { close_application(); });
    end_timer_.StartOnce(1000);
  } catch (...) {
    end_process(0);
  }
}

void FastExitHelper::close_application() {
  app_->ExitMainLoop();
  std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
  for (wxWindow* window : windows) {
    // A window closed earlier in this loop may have taken its children along.
    if (wxTopLevelWindows.Find(window) == nullptr || window->IsBeingDeleted()) continue;
    try {
      std::string title = window->GetLabel().utf8_string();
      bool closed = window->Close(true);
      log_info("fast exit: closed window \"" + title + "\"" + (closed ? "" : " (close not handled)"));
    } catch (...) {
      log_warning("fast exit: closing a window failed");
    }
  }
}

std::unique_ptr<FastExitHelper> setup_fast_exit(wxApp* app) {
  return std::make_unique<FastExitHelper>(app);
}

}  // namespace vorlent::app
