/*
 * Shows one video's download as two gauges, one per stream, with a status line and a cancel
 * button. A worker holds a Handle, whose calls go through the shared link to the private apply
 * methods, which touch the controls. Going the other way, the window only raises the shared
 * should_cancel flag, which the worker polls. Completion sets download_complete, and from then on
 * closing needs no confirmation.
 */
#include "download/ui/download_progress_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "download/download_rules.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

DownloadProgressDialog::DownloadProgressDialog(wxWindow* parent, const std::string& title,
                                               std::shared_ptr<ui::Dialogs> dialogs,
                                               std::shared_ptr<ui::UiGate> gate)
    : ProgressFrame(parent, "正在下载", wxSize(500, 200), wxSize(400, 150), std::move(dialogs),
                    std::move(gate)) {
  add_heading("下载: " + title);
  add_status("准备下载...");
  video_gauge_ = add_gauge_row("视频:", 50, 50, &video_pct_, "视频进度");
  audio_gauge_ = add_gauge_row("音频:", 50, 50, &audio_pct_, "音频进度");
  Bind(wxEVT_CLOSE_WINDOW, &DownloadProgressDialog::on_close, this);
  finish("取消(&C)");
}

DownloadProgressDialog::~DownloadProgressDialog() {
  // Whatever ends the window, a worker still running stops at its next check.
  should_cancel->store(true);
}

std::string DownloadProgressDialog::video_percent_text() const { return ui::to_utf8(video_pct_->GetLabel()); }
std::string DownloadProgressDialog::audio_percent_text() const { return ui::to_utf8(audio_pct_->GetLabel()); }

void DownloadProgressDialog::Handle::update_status(const std::string& text) const {
  // The closure takes a copy of the window pointer, not the Handle's this: a Handle may be a
  // temporary, as in the window's own update_status, and be gone before the closure runs.
  auto* w = window_;
  link_->run([w, text] { w->show_status(kStep, text); });
}

void DownloadProgressDialog::Handle::part_failed(const std::string& text) const {
  auto* w = window_;
  link_->run([w, text] { w->show_status(kPartFailed, text); });
}

void DownloadProgressDialog::Handle::update_video_progress(double percent) const {
  auto* w = window_;
  link_->run_latest(0, percent, [w](double p) { w->apply_progress(true, p); });
}

void DownloadProgressDialog::Handle::update_audio_progress(double percent) const {
  auto* w = window_;
  link_->run_latest(1, percent, [w](double p) { w->apply_progress(false, p); });
}

void DownloadProgressDialog::Handle::set_complete(bool success, const std::string& message) const {
  auto* w = window_;
  link_->run([w, success, message] { w->apply_complete(success, message); });
}

void DownloadProgressDialog::Handle::close() const {
  auto* w = window_;
  link_->run([w] { w->Destroy(); });
}

void DownloadProgressDialog::apply_progress(bool video, double percent) {
  (video ? video_gauge_ : audio_gauge_)->SetValue(gauge_value(percent));
  (video ? video_pct_ : audio_pct_)->SetLabel(u8(percent_one_decimal(percent)));
  // Orca reads the gauges' changes of the active program itself: nothing
  // is spoken on top.
}

void DownloadProgressDialog::apply_complete(bool success, const std::string& message) {
  // Set for a failure too, so on_close destroys the window without asking once the job has ended
  // either way.
  download_complete = true;
  if (success) {
    show_status(kDone);
    video_gauge_->SetValue(100);
    audio_gauge_->SetValue(100);
    video_pct_->SetLabel("100%");
    audio_pct_->SetLabel("100%");
    // The hidden button also marks success for cancel_pressed, which then destroys the window at
    // once instead of waiting out the 3000 ms.
    cancel_btn_->Hide();
    panel_->Layout();
    box_later("视频下载已完成！", "下载完成");
    close_after(3000);
  } else {
    show_status(kFailed, message);
    relabel_cancel_as_close("关闭(&C)");
    cancel_btn_->SetFocus();
  }
}

void DownloadProgressDialog::cancel_pressed() {
  // After a confirmed close the button is shown but disabled, so a press does nothing.
  if (!cancel_btn_->IsShown() || !cancel_btn_->IsEnabled()) {
    if (download_complete && !cancel_btn_->IsShown()) Destroy();
    return;
  }
  on_cancel_button("确定要取消下载吗?");
}

void DownloadProgressDialog::on_close(wxCloseEvent& e) {
  // A close that can't be vetoed has to go through, so no question is asked.
  if (download_complete || !e.CanVeto()) {
    Destroy();
    return;
  }
  e.Veto();
  // The question can let further close events in while it is open; asking_ keeps them from
  // stacking a second one. After a yes the window stays up, ignoring closes, until the job ends or
  // Handle::close destroys it.
  if (should_cancel->load() || asking_) return;
  asking_ = true;
  bool yes = dialogs_->ask_yes_no(this, u8("确定要取消下载吗?"), u8("确认"));
  asking_ = false;
  if (!yes) return;
  should_cancel->store(true);
  show_status(kCancelling);
  cancel_btn_->Disable();
}

}  // namespace vorlent::download
