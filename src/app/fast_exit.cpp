#include "app/fast_exit.h"

#include <glib-unix.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "common/before_exit.h"
#include "common/log.h"
#include "platform/tolk_reader.h"
#include "platform/ui/window_ops.h"

namespace vorlent::app {

void end_process(int status) {
  // The speech thread gives up every wait at once and ends what it started
  // (a speech-dispatcher being started), so nothing of it outlives us.
  try {
    platform::end_speech();
  } catch (...) {
  }
  // A save begun at close reaches the disk first, within its bound.
  wait_for_work_before_exit();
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

int FastExitHelper::ModalDialogs::Enter(wxDialog* dialog) {
  open_.push_back(Open{dialog, wxWeakRef<wxDialog>(dialog)});
  return wxID_NONE;
}

void FastExitHelper::ModalDialogs::Exit(wxDialog* dialog) {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it)
    if (it->dialog == dialog) {
      open_.erase(std::next(it).base());
      return;
    }
}

bool FastExitHelper::ModalDialogs::end_innermost() {
  if (open_.empty()) return false;
  Open& last = open_.back();
  // Only the innermost loop can end now; the outer ones follow in turn.
  if (!last.ended && last.alive) {
    last.ended = true;
    log_info("fast exit: ending modal dialog \"" + last.alive->GetTitle().utf8_string() + "\"");
    platform::WindowOps::end_modal(*last.alive);
  }
  return true;
}

FastExitHelper::FastExitHelper(wxApp* app) : app_(app) {
  end_timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { end_process(0); });
  modal_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { close_application(); });
  modal_dialogs_.Register();
  install_signal_handlers();
}

FastExitHelper::~FastExitHelper() {
  modal_dialogs_.Unregister();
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
  if (modal_dialogs_.end_innermost()) {
    modal_timer_.StartOnce(10);
    return;
  }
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
