/*
 * Serves one upload per dialog: the constructor schedules start_upload, and started_ makes later
 * calls do nothing. The log and update methods only post their work, while the handlers and
 * control accessors belong to the GUI thread.
 */
#pragma once
// The upload's progress window: overall and current-file gauges, a log,
// pause, cancel and close. The upload runs on a worker; this window only
// shows what it reports.
#include <wx/dialog.h>

#include <memory>
#include <string>

#include "upload/form_rules.h"
#include "upload/upload_job.h"
#include "upload/ui/upload_context.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

namespace vorlent::upload {

class VideoUploadProgressDialog : public wxDialog {
 public:
  VideoUploadProgressDialog(wxWindow* parent, UploadContext context, UploadRecord upload_data);

  // Any thread.
  void log(const std::string& msg);
  void update_overall_progress(double percent, const std::string& msg);
  void update_current_progress(double percent, const std::string& msg);

  void start_upload();
  void on_pause();
  void on_cancel();
  void on_close(wxCloseEvent& evt);

  wxGauge* overall_gauge() const { return overall_gauge_; }
  wxGauge* current_gauge() const { return current_gauge_; }
  wxStaticText* overall_label() const { return overall_label_; }
  wxStaticText* current_label() const { return current_label_; }
  wxTextCtrl* log_field() const { return log_; }
  wxButton* pause_button() const { return pause_btn_; }
  wxButton* cancel_button() const { return cancel_btn_; }
  wxButton* close_button() const { return close_btn_; }
  // The reference is good only while the dialog lives.
  const UploadFlags& flags() const { return *flags_; }

 private:
  void on_completed(const UploadOutcome& outcome);
  // Shared by a Failed outcome and by an exception from the worker.
  void on_error_step();
  void finish(int code);
  void speak(const std::string& text);

  UploadContext ctx_;
  UploadRecord upload_data_;
  // Shared with the worker, which may outlast the window.
  std::shared_ptr<UploadFlags> flags_ = std::make_shared<UploadFlags>();
  // Runs a function on the GUI thread while the window lives; copied into the worker's callbacks.
  ui::WindowPost post_;
  // Never reset, so a dialog cannot be reused for another upload.
  bool started_ = false;

  // The controls are child windows, deleted by their wxWidgets parent and not by this class.
  wxStaticText* overall_label_ = nullptr;
  wxGauge* overall_gauge_ = nullptr;
  wxStaticText* current_label_ = nullptr;
  wxGauge* current_gauge_ = nullptr;
  wxTextCtrl* log_ = nullptr;
  wxButton* pause_btn_ = nullptr;
  wxButton* cancel_btn_ = nullptr;
  wxButton* close_btn_ = nullptr;
};

}  // namespace vorlent::upload
