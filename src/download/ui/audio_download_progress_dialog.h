#pragma once
// The progress window of one audio download: one gauge. Its close box is
// refused while it runs; only the cancel button stops the download.
#include "download/ui/progress_frame.h"

namespace vorlent::download {

class AudioDownloadProgressDialog : public ProgressFrame {
 public:
  AudioDownloadProgressDialog(wxWindow* parent, const std::string& title,
                              std::shared_ptr<ui::Dialogs> dialogs = nullptr,
                              std::shared_ptr<ui::UiGate> gate = nullptr);

  class Handle {
   public:
    Handle(std::shared_ptr<ProgressLink> link, AudioDownloadProgressDialog* window)
        : link_(std::move(link)), window_(window) {}
    void update_status(const std::string& text) const;
    void update_progress(double percent) const;
    void set_complete(bool success = true, const std::string& message = "") const;
    // Runs `then` on the GUI thread after destroying the window (while the
    // window still lived).
    void close(std::function<void()> then = nullptr) const;
    bool should_cancel() const { return link_->should_cancel(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return link_->cancel_flag(); }

   private:
    std::shared_ptr<ProgressLink> link_;
    AudioDownloadProgressDialog* window_;
  };
  Handle handle() { return Handle(link(), this); }

  void update_status(const std::string& text) { handle().update_status(text); }
  void update_progress(double percent) { handle().update_progress(percent); }
  void set_complete(bool success = true, const std::string& message = "") {
    handle().set_complete(success, message);
  }

  wxGauge* gauge() const { return gauge_; }
  std::string percent_text() const;

 private:
  // The window's own outcomes; the steps and the cancel are ProgressFrame's.
  // The box below says a success.
  static constexpr ui::StatusText kDone{"音频下载完成!", ui::Heard::Carried};
  static constexpr ui::StatusText kFailed{"下载失败: {}", ui::Heard::Result};

  void cancel_pressed() override;
  void on_close(wxCloseEvent& e);
  void apply_progress(double percent);
  void apply_complete(bool success, const std::string& message);

  wxGauge* gauge_ = nullptr;
  wxStaticText* pct_ = nullptr;
};

}  // namespace vorlent::download
