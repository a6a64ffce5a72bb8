#pragma once
// The progress window of one video: a gauge for each stream.
#include "download/ui/progress_frame.h"

namespace vorlent::download {

class DownloadProgressDialog : public ProgressFrame {
 public:
  DownloadProgressDialog(wxWindow* parent, const std::string& title,
                         std::shared_ptr<ui::Dialogs> dialogs = nullptr,
                         std::shared_ptr<ui::UiGate> gate = nullptr);
  ~DownloadProgressDialog() override;

  // Any thread; queued in call order, nothing once the window is gone.
  // Workers call the same through the handle.
  class Handle {
   public:
    Handle(std::shared_ptr<ProgressLink> link, DownloadProgressDialog* window)
        : link_(std::move(link)), window_(window) {}
    void update_status(const std::string& text) const;
    void part_failed(const std::string& text) const;
    void update_video_progress(double percent) const;
    void update_audio_progress(double percent) const;
    void set_complete(bool success = true, const std::string& message = "") const;
    // Destroys the window (after a cancel).
    void close() const;
    bool should_cancel() const { return link_->should_cancel(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return link_->cancel_flag(); }

   private:
    std::shared_ptr<ProgressLink> link_;
    DownloadProgressDialog* window_;  // used only in calls that run while it lives
  };
  Handle handle() { return Handle(link(), this); }

  void update_status(const std::string& text) { handle().update_status(text); }
  void update_video_progress(double percent) { handle().update_video_progress(percent); }
  void update_audio_progress(double percent) { handle().update_audio_progress(percent); }
  void set_complete(bool success = true, const std::string& message = "") {
    handle().set_complete(success, message);
  }

  wxGauge* video_gauge() const { return video_gauge_; }
  wxGauge* audio_gauge() const { return audio_gauge_; }
  std::string video_percent_text() const;
  std::string audio_percent_text() const;

 private:
  // The window's own outcomes; the steps and the cancel are ProgressFrame's.
  // The box below says a success.
  static constexpr ui::StatusText kDone{"下载完成!", ui::Heard::Carried};
  static constexpr ui::StatusText kFailed{"下载失败: {}", ui::Heard::Result};

  void cancel_pressed() override;
  void on_close(wxCloseEvent& e);
  void apply_progress(bool video, double percent);
  void apply_complete(bool success, const std::string& message);

  wxGauge* video_gauge_ = nullptr;
  wxGauge* audio_gauge_ = nullptr;
  wxStaticText* video_pct_ = nullptr;
  wxStaticText* audio_pct_ = nullptr;
};

}  // namespace vorlent::download
