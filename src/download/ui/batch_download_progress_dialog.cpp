/*
 * Shows a batch as an overall gauge with a count, a status line, a detail line and a gauge for the
 * current file. Updates enter through a Handle, travel as closures over the shared ProgressLink
 * and end in the apply_ methods, which change the widgets. A batch ends with its totals, which
 * close the window after a delay, or with an error, which leaves it open. Cancelling first raises
 * the shared should_cancel flag, and the window remains until a later event destroys it.
 */
#include "download/ui/batch_download_progress_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "download/download_rules.h"
#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

BatchDownloadProgressDialog::BatchDownloadProgressDialog(wxWindow* parent, int total, bool audio,
                                                         std::shared_ptr<ui::Dialogs> dialogs,
                                                         std::shared_ptr<ui::UiGate> gate)
    : ProgressFrame(parent, "批量下载进度", wxSize(600, 300), wxSize(500, 200), std::move(dialogs),
                    std::move(gate)),
      total_videos(total),
      audio_only(audio) {
  add_heading(audio ? "批量下载音频 (共 " + std::to_string(total) + " 个音频)"
                    : "批量下载进度 (共 " + std::to_string(total) + " 个视频)");
  add_label("总体进度:");
  // The gauge's range is kept at 1 or more even for an empty batch, while the count label still
  // uses the real total.
  overall_ = add_gauge_row("", 0, 50, &count_, "总体进度", nullptr, std::max(total, 1));
  add_status(audio ? "准备开始下载音频..." : "准备开始下载...");
  detail_ = new wxStaticText(panel_, wxID_ANY, wxString());
  wxFont f = detail_->GetFont();
  // Keeps the smaller font at one point or more.
  f.SetPointSize(std::max(1, f.GetPointSize() - 1));
  f.SetStyle(wxFONTSTYLE_ITALIC);
  detail_->SetFont(f);
  detail_->SetForegroundColour(wxColour(128, 128, 128));
  platform::set_accessible_name(detail_, u8("详情"));
  sizer_->Add(detail_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  // file_prefix() reads audio_only, which the initializer list has already set.
  file_gauge_ = add_gauge_row(file_prefix(), 70, 40, &file_pct_, "文件进度", &file_label_);
  Bind(wxEVT_CLOSE_WINDOW, &BatchDownloadProgressDialog::on_close, this);
  finish("取消下载");
}

std::string BatchDownloadProgressDialog::count_text() const { return ui::to_utf8(count_->GetLabel()); }
std::string BatchDownloadProgressDialog::detail_text() const { return ui::to_utf8(detail_->GetLabel()); }
std::string BatchDownloadProgressDialog::file_label_text() const { return ui::to_utf8(file_label_->GetLabel()); }
std::string BatchDownloadProgressDialog::file_percent_text() const { return ui::to_utf8(file_pct_->GetLabel()); }

void BatchDownloadProgressDialog::Handle::update_progress(int current, const std::string& text) const {
  // Differs from item_done() only in the StatusText passed on, which decides how the line is
  // heard.
  auto* w = window_;
  link_->run([w, current, text] { w->apply_progress(current, kItemStep, text); });
}

void BatchDownloadProgressDialog::Handle::item_done(int current, const std::string& text) const {
  auto* w = window_;
  link_->run([w, current, text] { w->apply_progress(current, kItemDone, text); });
}

void BatchDownloadProgressDialog::Handle::update_status(const std::string& text) const {
  auto* w = window_;
  link_->run([w, text] { w->show_status(kStep, text); });
}

void BatchDownloadProgressDialog::Handle::update_file_progress(double percent,
                                                               const std::string& filename) const {
  auto* w = window_;
  if (filename.empty()) {
    // Without a name the update carries nothing but a number, so it can take the run_latest route,
    // where the link picks the value.
    link_->run_latest(0, percent, [w](double p) { w->apply_file_progress(p, ""); });
  } else {
    // The name changes with the item, so it goes in order with the others.
    link_->run([w, percent, filename] { w->apply_file_progress(percent, filename); });
  }
}

void BatchDownloadProgressDialog::Handle::reset_file_progress() const {
  auto* w = window_;
  link_->run([w] { w->apply_reset(); });
}

void BatchDownloadProgressDialog::Handle::set_complete(int ok, int bad,
                                                       const std::vector<std::string>& failed) const {
  auto* w = window_;
  // The list of failed names is copied into the closure, so the caller's vector may be gone by the
  // time it runs.
  link_->run([w, ok, bad, failed] { w->apply_complete(ok, bad, failed); });
}

void BatchDownloadProgressDialog::Handle::set_error(const std::string& error_msg) const {
  auto* w = window_;
  link_->run([w, error_msg] { w->apply_error(error_msg); });
}

void BatchDownloadProgressDialog::Handle::close() const {
  auto* w = window_;
  link_->run([w] { w->Destroy(); });
}

void BatchDownloadProgressDialog::apply_progress(int current, const ui::StatusText& said, const std::string& text) {
  // Caps the count at the total: current 7 in a batch of 5 shows "5/5". The gauge value is also
  // kept from going below 0.
  current_video = std::min(current, total_videos);
  overall_->SetValue(std::max(0, current_video));
  count_->SetLabel(u8(std::to_string(current_video) + "/" + std::to_string(total_videos)));
  // An empty text moves the count only; the previous detail line stays and nothing is announced.
  if (text.empty()) return;
  const std::string line = said.with(text);
  detail_->SetLabel(u8(line));
  announce(line, said.heard);
}

void BatchDownloadProgressDialog::apply_file_progress(double percent, const std::string& filename) {
  file_gauge_->SetValue(gauge_value(percent));
  file_pct_->SetLabel(u8(percent_whole(percent)));
  // An empty name keeps the label as it is, so plain percentages do not wipe out the current
  // file's name.
  if (!filename.empty())
    file_label_->SetLabel(u8((audio_only ? "当前音频: " : "当前文件: ") + short_file_name(filename)));
  // Not heard: a bare percentage tells a reader nothing, and the status
  // line says it with the item it belongs to.
}

void BatchDownloadProgressDialog::apply_reset() {
  file_gauge_->SetValue(0);
  file_pct_->SetLabel("0%");
  // Back to the bare prefix, so the finished file's name does not stand beside the next file's 0%.
  file_label_->SetLabel(u8(file_prefix()));
}

void BatchDownloadProgressDialog::apply_complete(int ok, int bad, const std::vector<std::string>& failed) {
  download_complete = true;
  // The count goes to the full total even when items failed: 3 done and 2 failed still shows
  // "5/5". The split between them is told by the totals text.
  current_video = total_videos;
  overall_->SetValue(std::max(total_videos, 0));
  count_->SetLabel(u8(std::to_string(total_videos) + "/" + std::to_string(total_videos)));
  BatchTotals t = batch_totals(audio_only, ok, bad, failed);
  show_status(kTotals, t.status);
  // The detail is optional; without one the last item's line stays visible.
  if (t.detail) detail_->SetLabel(u8(*t.detail));
  cancel_btn_->Hide();
  panel_->Layout();
  // The box is requested before the timed close, which leaves 5000 ms before the window goes.
  box_later(t.box_text, t.box_title);
  close_after(5000);
}

void BatchDownloadProgressDialog::apply_error(const std::string& error_msg) {
  download_complete = true;
  // No timer is started here, so the error stays readable until the user closes the window.
  show_status(kFailed, error_msg);
  relabel_cancel_as_close("关闭");
  cancel_btn_->SetFocus();
}

void BatchDownloadProgressDialog::cancel_pressed() {
  if (!cancel_btn_->IsShown() || !cancel_btn_->IsEnabled()) {
    // The button is hidden only by apply_complete(), so a press arriving then closes the window
    // early. A disabled button that is still visible does nothing.
    if (download_complete && !cancel_btn_->IsShown()) Destroy();
    return;
  }
  on_cancel_button("确定要取消批量下载吗?");
}

void BatchDownloadProgressDialog::on_close(wxCloseEvent& e) {
  // The first close during a batch is vetoed below and only requests the cancel. A second one
  // finds should_cancel set and destroys the window without waiting for the batch to stop.
  if (download_complete || !e.CanVeto() || should_cancel->load()) {
    Destroy();
    return;
  }
  e.Veto();
  // The flag is raised before the text is shown, so the request is already in force when the user
  // reads of it.
  should_cancel->store(true);
  show_status(kCancellingBatch);
}

}  // namespace vorlent::download
