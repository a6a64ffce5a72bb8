/*
 * Shows one audio download in a window with a status line, a gauge and a percentage. Code outside
 * the window works through a Handle, which packs each update into a closure for the shared
 * ProgressLink; the closures then call the apply_ methods, which change the widgets.
 * download_complete separates the running state from the finished one and decides how the close
 * box and the cancel button behave.
 */
#include "download/ui/audio_download_progress_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "download/download_rules.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

AudioDownloadProgressDialog::AudioDownloadProgressDialog(wxWindow* parent, const std::string& title,
                                                         std::shared_ptr<ui::Dialogs> dialogs,
                                                         std::shared_ptr<ui::UiGate> gate)
    : ProgressFrame(parent, "正在下载音频", wxSize(450, 150), wxDefaultSize, std::move(dialogs),
                    std::move(gate)) {
  add_heading("下载音频: " + title);
  add_status("准备下载...");
  gauge_ = add_gauge_row("进度:", 50, 50, &pct_, "音频进度");
  Bind(wxEVT_CLOSE_WINDOW, &AudioDownloadProgressDialog::on_close, this);
  finish("取消(&C)");
}

std::string AudioDownloadProgressDialog::percent_text() const { return ui::to_utf8(pct_->GetLabel()); }

void AudioDownloadProgressDialog::Handle::update_status(const std::string& text) const {
  auto* w = window_;
  link_->run([w, text] { w->show_status(kStep, text); });
}

void AudioDownloadProgressDialog::Handle::update_progress(double percent) const {
  auto* w = window_;
  // The percentage is handed over beside the closure, not captured in it, so the link chooses
  // which value p reaches the gauge.
  link_->run_latest(0, percent, [w](double p) { w->apply_progress(p); });
}

void AudioDownloadProgressDialog::Handle::set_complete(bool success, const std::string& message) const {
  auto* w = window_;
  link_->run([w, success, message] { w->apply_complete(success, message); });
}

void AudioDownloadProgressDialog::Handle::close(std::function<void()> then) const {
  auto* w = window_;
  link_->run([w, then] {
    // wx deletes a top-level window later, not inside Destroy(), so `then` still runs while the
    // object exists.
    w->Destroy();
    if (then) then();
  });
}

void AudioDownloadProgressDialog::apply_progress(double percent) {
  gauge_->SetValue(gauge_value(percent));
  pct_->SetLabel(u8(percent_one_decimal(percent)));
  // Orca reads the gauge's changes itself: nothing is spoken on top.
}

void AudioDownloadProgressDialog::apply_complete(bool success, const std::string& message) {
  // Set on failure too, since from here on the close box has to work.
  download_complete = true;
  if (success) {
    show_status(kDone);
    gauge_->SetValue(100);
    pct_->SetLabel("100%");
    cancel_btn_->Hide();
    panel_->Layout();
    box_later("音频下载已完成！", "下载完成");
    close_after(3000);
  } else {
    // No timed close here: the window stays with its message until the user dismisses it.
    show_status(kFailed, message);
    relabel_cancel_as_close("关闭(&C)");
    cancel_btn_->SetFocus();
  }
}

void AudioDownloadProgressDialog::cancel_pressed() {
  if (!cancel_btn_->IsShown() || !cancel_btn_->IsEnabled()) {
    // A hidden button after completion means success, so this closes the window ahead of the 3000
    // ms timer.
    if (download_complete && !cancel_btn_->IsShown()) Destroy();
    return;
  }
  on_cancel_button("确定要取消下载吗?");
}

void AudioDownloadProgressDialog::on_close(wxCloseEvent& e) {
  // A forced close cannot be vetoed, so it destroys the window even while the download runs.
  if (download_complete || !e.CanVeto()) {
    Destroy();
    return;
  }
  e.Veto();
}

}  // namespace vorlent::download
