/*
 * Lays out the progress window and ties the background upload to it. The constructor posts
 * start_upload, which hands run_upload to a worker together with callbacks that post every gauge,
 * label and log change back to the GUI thread. Pause, cancel and closing only write the shared
 * flags, which the worker and its chunk threads read. The enabled state of the close button
 * doubles as the mark that the upload has ended: on_completed and on_error_step set it, and the
 * cancel, Esc and close handlers decide by it.
 */
#include "upload/ui/video_upload_progress_dialog.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "service/bili_api.h"
#include "ui/announcer.h"
#include "ui/text.h"
#include "upload/submissions.h"

namespace vorlent::upload {

using ui::u8;

namespace {
// Truncates before clamping, so 99.9 shows as 99 and 120 as 100.
int gauge_value(double percent) { return std::clamp(static_cast<int>(percent), 0, 100); }
}  // namespace

// Both arguments are moved into members, so the body must read ctx_ and upload_data_, not the
// parameters.
VideoUploadProgressDialog::VideoUploadProgressDialog(wxWindow* parent, UploadContext context,
                                                     UploadRecord upload_data)
    : wxDialog(parent, wxID_ANY, u8("上传进度"), wxDefaultPosition, wxSize(600, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      ctx_(std::move(context)),
      upload_data_(std::move(upload_data)) {
  // Needed before anything can report: log, the update methods and start_upload all go through
  // post_.
  post_ = ui::window_post(this, ctx_.gate);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* overall_box = new wxStaticBoxSizer(wxVERTICAL, this, u8("总体进度"));
  overall_label_ = new wxStaticText(overall_box->GetStaticBox(), wxID_ANY, u8("准备上传..."));
  overall_gauge_ = new wxGauge(overall_box->GetStaticBox(), wxID_ANY, 100);
  // A gauge has no text of its own, so it is given the group's caption as its accessible name.
  platform::set_accessible_name(overall_gauge_, u8("总体进度"));
  overall_box->Add(overall_label_, 0, wxALL | wxEXPAND, 3);
  overall_box->Add(overall_gauge_, 0, wxALL | wxEXPAND, 3);
  sizer->Add(overall_box, 0, wxALL | wxEXPAND, 5);

  auto* current_box = new wxStaticBoxSizer(wxVERTICAL, this, u8("当前文件"));
  current_label_ = new wxStaticText(current_box->GetStaticBox(), wxID_ANY, u8("等待开始..."));
  current_gauge_ = new wxGauge(current_box->GetStaticBox(), wxID_ANY, 100);
  platform::set_accessible_name(current_gauge_, u8("当前文件"));
  current_box->Add(current_label_, 0, wxALL | wxEXPAND, 3);
  current_box->Add(current_gauge_, 0, wxALL | wxEXPAND, 3);
  sizer->Add(current_box, 0, wxALL | wxEXPAND, 5);

  auto* log_box = new wxStaticBoxSizer(wxVERTICAL, this, u8("上传日志"));
  log_ = new wxTextCtrl(log_box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY);
  platform::set_accessible_name(log_, u8("上传日志"));
  log_box->Add(log_, 1, wxALL | wxEXPAND, 3);
  // Proportion 1 gives the log all the extra height when the window is resized.
  sizer->Add(log_box, 1, wxALL | wxEXPAND, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  pause_btn_ = new wxButton(this, wxID_ANY, u8("暂停"));
  cancel_btn_ = new wxButton(this, wxID_ANY, u8("取消"));
  close_btn_ = new wxButton(this, wxID_OK, u8("关闭"));
  // Must stay disabled while the upload runs, since the other handlers take an enabled close
  // button to mean that it has ended.
  close_btn_->Disable();
  for (auto* b : {pause_btn_, cancel_btn_, close_btn_}) buttons->Add(b, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND);
  SetSizer(sizer);

  pause_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_pause(); });
  cancel_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_cancel(); });
  close_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { finish(wxID_OK); });
  Bind(wxEVT_CLOSE_WINDOW, &VideoUploadProgressDialog::on_close, this);
  // Esc closes only once "关闭" is enabled.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // Other keys are skipped on to the focused control. Esc is swallowed even while the upload
    // runs, so the dialog's own Esc handling does not end the window.
    if (e.GetKeyCode() != WXK_ESCAPE) return e.Skip();
    if (close_btn_->IsEnabled()) finish(wxID_OK);
  });
  CentreOnScreen();
  pause_btn_->SetFocus();
  // The worker begins once the window runs.
  post_([this] { start_upload(); });
}

// A speak hook in the context replaces the announcer entirely.
void VideoUploadProgressDialog::speak(const std::string& text) {
  if (ctx_.speak) return ctx_.speak(text);
  // Each step is the window's state: a later one, its box or its closing
  // makes it stale.
  ui::speak_status(this, text, ui::Heard::Progress);
}

// The text is captured by value because the post runs later; the time stamp is taken when the line
// is appended, not when log is called.
void VideoUploadProgressDialog::log(const std::string& msg) {
  post_([this, msg] {
    log_->AppendText(wxDateTime::Now().Format("[%H:%M:%S] ") + u8(msg) + "\n");
  });
}

// An empty message moves the gauge and keeps the label as it was.
void VideoUploadProgressDialog::update_overall_progress(double percent, const std::string& msg) {
  post_([this, percent, msg] {
    overall_gauge_->SetValue(gauge_value(percent));
    if (!msg.empty()) overall_label_->SetLabel(u8(msg));
  });
}

void VideoUploadProgressDialog::update_current_progress(double percent, const std::string& msg) {
  post_([this, percent, msg] {
    current_gauge_->SetValue(gauge_value(percent));
    if (!msg.empty()) current_label_->SetLabel(u8(msg));
  });
}

void VideoUploadProgressDialog::start_upload() {
  // A second call must not start a second worker on the same record and flags.
  if (started_) return;
  started_ = true;
  // events.sleep stays unset, so a paused report waits with a real thread sleep.
  UploadEvents events;
  auto client = ctx_.client;
  // The worker shares ownership of the flags, so it can still read a cancel after the window is
  // destroyed. The client, record and posting functions are copied for the same reason.
  auto flags = flags_;
  auto record = upload_data_;
  auto app_post = ctx_.app_post;
  auto dialogs = ctx_.dialogs;
  // Only posts leave the worker and the chunk threads: `this` is touched
  // inside them alone, on the GUI thread and while the window lives.
  ui::WindowPost post = post_;
  auto* self = this;
  events.speak = [post, self](const std::string& text) { post([self, text] { self->speak(text); }); };
  events.log = [post, self](const std::string& line) {
    post([self, line] { self->log_->AppendText(wxDateTime::Now().Format("[%H:%M:%S] ") + u8(line) + "\n"); });
  };
  events.overall = [post, self](int p, const std::string& label) {
    post([self, p, label] {
      self->overall_gauge_->SetValue(gauge_value(p));
      if (!label.empty()) self->overall_label_->SetLabel(u8(label));
    });
  };
  events.current = [post, self](int p, const std::string& label) {
    post([self, p, label] {
      self->current_gauge_->SetValue(gauge_value(p));
      if (!label.empty()) self->current_label_->SetLabel(u8(label));
    });
  };
  ui::run_in_background(
      this,
      [client, flags, record, events, app_post, dialogs] {
        // Thrown so that it reaches the WorkError handler below; run_upload itself turns its
        // exceptions into a Failed outcome.
        if (!client) throw service::BiliApiError("账号未登录");
        UploadOutcome outcome = run_upload(*client, record, *flags, events);
        // The box goes through app_post because post_ is tied to this window. The error is copied,
        // as outcome is still returned to on_completed.
        if (outcome.kind == UploadOutcome::Kind::Failed && dialogs)
          // No owner: the box shows even when the window has gone.
          app_post([dialogs, error = outcome.error] {
            dialogs->message(nullptr, u8("上传失败: ") + u8(error), u8("错误"), ui::BoxKind::Error);
          });
        return outcome;
      },
      [this](UploadOutcome outcome) { on_completed(outcome); },
      [this](const ui::WorkError& e) {
        // run_upload has not reported this failure, so the line and the box are both produced
        // here.
        log_->AppendText(wxDateTime::Now().Format("[%H:%M:%S] ") + u8("上传失败: ") + u8(e.message) + "\n");
        ctx_.dialogs->message(nullptr, u8("上传失败: ") + u8(e.message), u8("错误"), ui::BoxKind::Error);
        on_error_step();
      },
      ctx_.gate);
}

// Failed only changes the buttons, because the worker has already logged the error and posted its
// box.
void VideoUploadProgressDialog::on_completed(const UploadOutcome& outcome) {
  switch (outcome.kind) {
    case UploadOutcome::Kind::Failed: return on_error_step();
    case UploadOutcome::Kind::Cancelled: return;  // nothing is enabled again
    case UploadOutcome::Kind::Submitted: break;
  }
  // A cancel that came during the submission shows no success either.
  if (flags_->cancelled) return;
  pause_btn_->Disable();
  cancel_btn_->Disable();
  // Enabled before SetFocus, because a disabled button cannot take the focus.
  close_btn_->Enable();
  close_btn_->SetFocus();
  auto url = video_page_url(outcome.bvid);
  // Without a page address the box gives just the number and offers no browser.
  if (!url) {
    ctx_.dialogs->message(this, u8("投稿成功！\n\nBV号: ") + u8(outcome.bvid), u8("投稿成功"),
                          ui::BoxKind::Information);
    return;
  }
  bool open = ctx_.dialogs->ask_yes_no(
      this,
      u8("投稿成功！\n\nBV号: ") + u8(outcome.bvid) + u8("\n视频地址: ") + u8(*url) +
          u8("\n\n是否在浏览器中打开视频页面？"),
      u8("投稿成功"));
  if (open && ctx_.open_browser) ctx_.open_browser(*url);
}

// The relabelled cancel button still calls on_cancel, which now finds the close button enabled and
// finishes with wxID_CANCEL; the close button itself finishes with wxID_OK.
void VideoUploadProgressDialog::on_error_step() {
  pause_btn_->Disable();
  cancel_btn_->SetLabel(u8("关闭"));
  close_btn_->Enable();
  close_btn_->SetFocus();
}

// One button toggles both ways. A pause takes hold at the next progress report, where the chunk
// thread waits and looks at the flags every 0.1 seconds.
void VideoUploadProgressDialog::on_pause() {
  if (flags_->cancelled || !pause_btn_->IsEnabled()) return;
  if (!flags_->paused) {
    flags_->paused = true;
    pause_btn_->SetLabel(u8("继续"));
    log("已暂停");
    speak("已暂停");
  } else {
    flags_->paused = false;
    pause_btn_->SetLabel(u8("暂停"));
    log("继续上传");
    speak("继续上传");
  }
}

void VideoUploadProgressDialog::on_cancel() {
  if (close_btn_->IsEnabled()) return finish(wxID_CANCEL);
  if (!cancel_btn_->IsEnabled()) return;
  if (!ctx_.dialogs->ask_yes_no(this, u8("确定要取消上传吗？"), u8("确认"))) return;
  // Set before paused is cleared: a waiting chunk thread then leaves its loop seeing the cancel
  // and drops its report.
  flags_->cancelled = true;
  flags_->paused = false;
  log("正在取消...");
  speak("正在取消");
  cancel_btn_->Disable();
  pause_btn_->Disable();
}

void VideoUploadProgressDialog::on_close(wxCloseEvent& evt) {
  if (close_btn_->IsEnabled()) return finish(wxID_CANCEL);
  // A close that cannot be vetoed goes ahead without the question.
  if (evt.CanVeto() && !ctx_.dialogs->ask_yes_no(this, u8("上传正在进行中，确定要关闭吗？"), u8("确认"))) {
    evt.Veto();
    return;
  }
  // The worker is not waited for; run_upload acts on the flag before each file and before the
  // submission.
  flags_->cancelled = true;
  flags_->paused = false;
  finish(wxID_CANCEL);
}

// EndModal is valid only for a modal dialog. Otherwise the code is stored and the window hidden,
// not destroyed.
void VideoUploadProgressDialog::finish(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

}  // namespace vorlent::upload
