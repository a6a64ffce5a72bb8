/*
 * Runs a compulsory update from a small window: one worker thread downloads the archive, a second
 * one replaces the program, and the window shows progress and results. Control passes from
 * start_download to on_downloaded, then on success to on_replaced, and finish() ends the process.
 * Workers reach the window through post_to_window, which moves each call to the GUI thread and
 * drops it once the window is destroyed. Cancelling goes the other way, through a shared atomic
 * flag that the download polls.
 */
#include "desktop/ui/update_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "common/log.h"
#include "platform/ui/message_box.h"

namespace vorlent::desktop {

namespace {

wxString u8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

void system_message(wxWindow* parent, const std::string& text, const std::string& title,
                    UpdateBoxKind kind) {
  long icon = kind == UpdateBoxKind::Error     ? wxICON_ERROR
              : kind == UpdateBoxKind::Warning ? wxICON_WARNING
                                               : wxICON_INFORMATION;
  platform::show_message_box(parent, u8(text), u8(title), wxOK | icon);
}

// Compares with the yes id, so closing the box or any other answer counts as no.
bool system_ask(wxWindow* parent, const std::string& text, const std::string& title) {
  return platform::show_message_box(parent, u8(text), u8(title),
                                    wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxID_YES;
}

// _exit skips static destructors and exit handlers, which could otherwise pull shared data from
// under a detached worker. It does not flush stdio either, hence the flush first.
void default_end_process(int status) {
  std::fflush(stdout);
  ::_exit(status);
}

void default_sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

UpdateFrame::UpdateFrame(wxWindow* parent, UpdateConfig config, UpdateUiOptions options)
    : wxFrame(parent, wxID_ANY, u8("Vorlent更新"), wxDefaultPosition, wxSize(420, 180)),
      config_(std::move(config)),
      options_(std::move(options)) {
  // Unset options get their defaults here, so later code calls end_process, sleep, message and ask
  // and dereferences network without testing them. before_restart has no default and may stay
  // empty.
  if (!options_.network) options_.network = service::NetworkConfig::from_environment();
  if (options_.program_dir.empty()) options_.program_dir = get_exe_dir();
  if (!options_.end_process) options_.end_process = default_end_process;
  if (!options_.sleep) options_.sleep = default_sleep;
  if (!options_.message) options_.message = system_message;
  if (!options_.ask) options_.ask = system_ask;

  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  status_text_ = new wxStaticText(panel, wxID_ANY, u8("正在准备下载更新..."));
  sizer->Add(status_text_, 0, wxALL | wxEXPAND, 10);
  gauge_ = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, 20));
  sizer->Add(gauge_, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  cancel_btn_ = new wxButton(panel, wxID_CANCEL, u8("取消"));
  row->Add(cancel_btn_, 0, wxALL, 5);
  sizer->Add(row, 0, wxEXPAND);
  panel->SetSizer(sizer);

  Bind(wxEVT_CLOSE_WINDOW, &UpdateFrame::on_close, this);
  cancel_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_cancel(); });
  cancel_btn_->SetFocus();
}

// Jobs already queued for this window still run later; the false flag makes them return before
// they touch the freed pointer.
UpdateFrame::~UpdateFrame() { *alive_ = false; }

void UpdateFrame::block_other_windows() {
  // The disabler acts on the windows that exist when it is made, so message boxes opened later by
  // this frame stay usable. Destroying it with the frame enables the others again.
  if (!others_blocked_) others_blocked_ = std::make_unique<wxWindowDisabler>(this);
}

void UpdateFrame::set_status(const std::string& text) {
  status_text_->SetLabel(u8(text));
  Layout();
}

void UpdateFrame::set_progress(int value) {
  // The gauge runs from 0 to 100, so outside values are clamped: -5 shows as 0 and 130 as 100.
  gauge_->SetValue(value < 0 ? 0 : value > 100 ? 100 : value);
}

void post_to_window(std::shared_ptr<bool> alive, UpdateFrame* self,
                    std::function<void(UpdateFrame*)> fn) {
  // With no application object there is no loop to run the job, so it is dropped.
  wxApp* app = wxTheApp;
  if (!app) return;
  // `alive` is read here, on the GUI thread, never on the worker.
  app->CallAfter([alive = std::move(alive), self, fn = std::move(fn)] {
    if (*alive) fn(self);
  });
}

void UpdateFrame::start_download() {
  // The thread holds plain values and the shared flags, never the window:
  // what it reports goes through post().
  std::thread([alive = alive_, self = this, config = config_, options = options_,
               cancel = cancel_flag_] {
    // `alive` is held by reference to the thread's own copy. The hooks that carry this lambda must
    // therefore not outlive the thread body.
    auto post = [&alive, self](std::function<void(UpdateFrame*)> fn) {
      post_to_window(alive, self, std::move(fn));
    };
    DownloadHooks hooks;
    hooks.set_status = [post](const std::string& text) {
      post([text](UpdateFrame* f) { f->set_status(text); });
    };
    hooks.set_progress = [post](int value) {
      post([value](UpdateFrame* f) { f->set_progress(value); });
    };
    // Read straight from the worker: the flag is atomic and shared, so it needs no trip through
    // the GUI thread.
    hooks.cancelled = [cancel] { return cancel->load(); };
    hooks.sleep = options.sleep;
    DownloadResult result;
    // An exception leaving a std::thread would terminate the process, so it becomes an ordinary
    // Failure with a text for the user.
    try {
      result = download_update(config, options.program_dir, *options.network, hooks);
    } catch (const std::exception& e) {
      result.end = DownloadEnd::Failure;
      result.failure_text = std::string("下载更新失败：") + e.what();
    }
    // Posted after the progress calls from this same thread, so none of them can overwrite what
    // on_downloaded shows.
    post([result = std::move(result)](UpdateFrame* f) { f->on_downloaded(result); });
  }).detach();
}

void UpdateFrame::on_close(wxCloseEvent& event) {
  if (event.CanVeto()) {
    // The veto comes before the box, and the update carries on behind it.
    event.Veto();
    show_box(kCloseRefusedText, "提示", UpdateBoxKind::Information);
    return;
  }
  // A close that cannot be refused (the session ends) still ends the program.
  finish();
}

void UpdateFrame::on_cancel() {
  // A yes merely raises the flag. The download stops at its next check and reports Cancelled, and
  // on_downloaded then ends the program.
  if (options_.ask(this, kCancelQuestion, "取消更新")) cancel_flag_->store(true);
}

void UpdateFrame::show_box(const std::string& text, const std::string& title,
                           UpdateBoxKind kind) {
  options_.message(this, text, title, kind);
}

void UpdateFrame::on_downloaded(DownloadResult result) {
  switch (result.end) {
    case DownloadEnd::Failure:
      show_box(result.failure_text, kUpdateFailedTitle, UpdateBoxKind::Error);
      finish();
      return;
    case DownloadEnd::Cancelled:
      show_box(kCancelledText, "已取消", UpdateBoxKind::Information);
      finish();
      return;
    case DownloadEnd::Success:
      break;
  }
  set_status("下载完成，正在更新...");
  set_progress(100);
  // The replacement step does not read the cancel flag, so the button would have no effect from
  // here on.
  cancel_btn_->Disable();
  // Unpacking and copying take a while: not on the GUI thread.
  std::thread([alive = alive_, self = this, archive = result.archive,
               dir = options_.program_dir, before = options_.before_restart] {
    ReplaceOutcome outcome;
    // Same rule as in start_download: nothing may escape the thread. The error text is carried to
    // on_replaced as a warning.
    try {
      outcome = replace_and_restart_via_cmd(archive, dir, before);
    } catch (const std::exception& e) {
      outcome.box = ReplaceBox::Warning;
      outcome.text = std::string(kReplaceFailedText) + kFallbackFailedPrefix + e.what();
    }
    post_to_window(alive, self, [outcome](UpdateFrame* f) { f->on_replaced(outcome); });
  }).detach();
}

void UpdateFrame::on_replaced(const ReplaceOutcome& outcome) {
  // Once the new program has started there is nothing to tell the user, and this process just
  // makes way for it.
  if (!outcome.started) {
    show_box(outcome.text, kUpdateFailedTitle,
             outcome.box == ReplaceBox::Error ? UpdateBoxKind::Error : UpdateBoxKind::Warning);
  }
  finish();
}

void UpdateFrame::finish() {
  log_info("update window done; the program ends");
  // Status 0 is used after failures and cancels too, so the exit code does not tell them apart.
  options_.end_process(0);
}

UpdateFrame* run_update_ui_and_exit(const UpdateConfig& config, UpdateUiOptions options) {
  // Looked up before the frame is created, so the frame cannot be found as its own parent.
  wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  auto* frame = new UpdateFrame(parent, config, std::move(options));
  frame->CentreOnParent();
  frame->Show();
  frame->block_other_windows();
  frame->Raise();
  frame->start_download();
  // Returns while the download is still running; the exit comes later, from finish(). The pointer
  // is not the caller's to delete.
  return frame;
}

}  // namespace vorlent::desktop
