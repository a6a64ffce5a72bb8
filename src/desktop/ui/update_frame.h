#pragma once
// The mandatory update window: status line, gauge and "取消". It cannot be
// closed; every way out ends the program once the download thread is done.
#include <wx/frame.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/update_download.h"
#include "desktop/update_replace.h"
#include "desktop/updater.h"
#include "service/network_config.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxWindowDisabler;

namespace vorlent::desktop {

enum class UpdateBoxKind { Information, Error, Warning };

struct UpdateUiOptions {
  std::shared_ptr<const service::NetworkConfig> network;
  // Read before anything moves: after the swap /proc/self/exe names the old copy.
  std::filesystem::path program_dir;
  // Runs right before the new program starts (closes the instance guard).
  std::function<void()> before_restart;
  std::function<void(int status)> end_process;
  std::function<void(double seconds)> sleep;
  // Boxes; real wx message boxes when unset.
  std::function<void(wxWindow*, const std::string& text, const std::string& title,
                     UpdateBoxKind)>
      message;
  // Yes/no with No preselected; true for yes.
  std::function<bool(wxWindow*, const std::string& text, const std::string& title)> ask;
};

class UpdateFrame : public wxFrame {
 public:
  UpdateFrame(wxWindow* parent, UpdateConfig config, UpdateUiOptions options);
  ~UpdateFrame() override;

  void set_status(const std::string& text);
  void set_progress(int value);
  // Starts the download thread; it does not keep the process alive.
  void start_download();
  // Every other top-level window (the main window, its dialogs) takes no
  // input while this window lives: the update is compulsory.
  void block_other_windows();

  wxStaticText* status_label() const { return status_text_; }
  wxGauge* gauge() const { return gauge_; }
  wxButton* cancel_button() const { return cancel_btn_; }
  bool cancel_requested() const { return cancel_flag_->load(); }

 private:
  void on_close(wxCloseEvent& event);
  void on_cancel();
  void on_downloaded(DownloadResult result);
  void on_replaced(const ReplaceOutcome& outcome);
  void show_box(const std::string& text, const std::string& title, UpdateBoxKind kind);
  void finish();

  UpdateConfig config_;
  UpdateUiOptions options_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
  // Read and written on the GUI thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  wxStaticText* status_text_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* cancel_btn_ = nullptr;
  std::unique_ptr<wxWindowDisabler> others_blocked_;
};

// Runs fn on the GUI thread with the window, only while `alive` (false once
// the window is destroyed; read and written on the GUI thread only) holds.
// Any thread may call it.
void post_to_window(std::shared_ptr<bool> alive, UpdateFrame* self,
                    std::function<void(UpdateFrame*)> fn);

// Opens the update window over the program and starts the download (GUI
// thread). The process ends on every path out of the window.
UpdateFrame* run_update_ui_and_exit(const UpdateConfig& config, UpdateUiOptions options);

inline constexpr const char* kCloseRefusedText =
    "正在更新，无法直接关闭窗口，请使用“取消”按钮退出。";
inline constexpr const char* kCancelQuestion = "确定要取消更新并退出程序吗？";
inline constexpr const char* kCancelledText = "已取消更新，程序即将退出。";

}  // namespace vorlent::desktop
