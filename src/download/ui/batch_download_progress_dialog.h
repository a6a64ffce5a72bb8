#pragma once
// The progress window of a batch: the items done, the current file and a
// detail line; the totals at the end.
#include <vector>

#include "download/ui/progress_frame.h"

namespace vorlent::download {

class BatchDownloadProgressDialog : public ProgressFrame {
 public:
  BatchDownloadProgressDialog(wxWindow* parent, int total_videos, bool audio_only = false,
                              std::shared_ptr<ui::Dialogs> dialogs = nullptr,
                              std::shared_ptr<ui::UiGate> gate = nullptr);

  const int total_videos;
  int current_video = 0;
  const bool audio_only;

  class Handle {
   public:
    Handle(std::shared_ptr<ProgressLink> link, BatchDownloadProgressDialog* window)
        : link_(std::move(link)), window_(window) {}
    void update_progress(int current, const std::string& status_text = "") const;
    // The same, for the outcome of one item: its detail line is heard as a
    // result, where other updates are heard as progress.
    void item_done(int current, const std::string& status_text) const;
    void update_status(const std::string& text) const;
    void update_file_progress(double percent, const std::string& filename = "") const;
    void reset_file_progress() const;
    void set_complete(int success_count, int failed_count,
                      const std::vector<std::string>& failed_videos) const;
    void set_error(const std::string& error_msg) const;
    void close() const;
    bool should_cancel() const { return link_->should_cancel(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return link_->cancel_flag(); }

   private:
    std::shared_ptr<ProgressLink> link_;
    BatchDownloadProgressDialog* window_;
  };
  Handle handle() { return Handle(link(), this); }

  void update_progress(int current, const std::string& status_text = "") {
    handle().update_progress(current, status_text);
  }
  void update_status(const std::string& text) { handle().update_status(text); }
  void update_file_progress(double percent, const std::string& filename = "") {
    handle().update_file_progress(percent, filename);
  }
  void reset_file_progress() { handle().reset_file_progress(); }
  void set_complete(int success_count, int failed_count, const std::vector<std::string>& failed_videos) {
    handle().set_complete(success_count, failed_count, failed_videos);
  }
  void set_error(const std::string& error_msg) { handle().set_error(error_msg); }

  wxGauge* overall_gauge() const { return overall_; }
  wxGauge* file_gauge() const { return file_gauge_; }
  std::string count_text() const;
  std::string detail_text() const;
  std::string file_label_text() const;
  std::string file_percent_text() const;

 private:
  // The detail line: an item under way, and an item's outcome.
  static constexpr ui::StatusText kItemStep{"{}", ui::Heard::Progress};
  static constexpr ui::StatusText kItemDone{"{}", ui::Heard::Result};
  // The status line's own texts; the steps are ProgressFrame's. The box
  // below says the totals.
  static constexpr ui::StatusText kTotals{"{}", ui::Heard::Carried};
  static constexpr ui::StatusText kFailed{"批量下载出错: {}", ui::Heard::Result};
  static constexpr ui::StatusText kCancellingBatch{"正在取消批量下载...", ui::Heard::Progress};

  void cancel_pressed() override;
  void on_close(wxCloseEvent& e);
  void apply_progress(int current, const ui::StatusText& said, const std::string& text);
  void apply_file_progress(double percent, const std::string& filename);
  void apply_reset();
  void apply_complete(int ok, int bad, const std::vector<std::string>& failed);
  void apply_error(const std::string& error_msg);
  std::string file_prefix() const { return audio_only ? "当前音频:" : "当前文件:"; }

  wxGauge* overall_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxStaticText* detail_ = nullptr;
  wxStaticText* file_label_ = nullptr;
  wxGauge* file_gauge_ = nullptr;
  wxStaticText* file_pct_ = nullptr;
};

}  // namespace vorlent::download
