#pragma once
// Login by scanning a QR code with the service's phone app. Ends with OK once
// the poll reply has put the login cookies into the client's jar.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "accounts/ui/login_dialog_support.h"
#include "service/bili_api.h"

class wxStaticBitmap;
class wxStaticText;
class wxButton;

namespace vorlent::accounts {

class QRLoginDialog : public wxDialog {
 public:
  QRLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                LoginDialogEnv env = {});
  ~QRLoginDialog() override;

  void generate_qr();
  void start_polling();
  void poll_status();
  void on_login_success();
  void on_copy_qr();
  void on_refresh();
  void on_close();

  // For tests and for the accessibility check.
  std::string status() const;
  const std::string& qr_image_data() const { return qr_image_data_; }
  const std::string& qr_url() const { return qr_url_; }
  bool polling() const { return poll_timer_.IsRunning(); }
  const std::optional<std::string>& qrcode_key() const { return qrcode_key_; }
  wxButton* copy_button() const { return copy_btn_; }
  wxStaticBitmap* qr_image() const { return qr_image_; }
  // Successes accepted; more than one would end the dialog twice.
  int successes() const { return successes_; }
  static constexpr int kPollMs = 1000;

 private:
  // The dialog's status line: making the code and waiting on the scan are its
  // status, only an outcome a result.
  static constexpr ui::StatusText kGenerating{"正在生成二维码...", ui::Heard::Progress};
  static constexpr ui::StatusText kGenerateFailed{"生成二维码失败", ui::Heard::Result};
  static constexpr ui::StatusText kGenerateFailedWhy{"生成二维码失败: {}", ui::Heard::Result};
  static constexpr ui::StatusText kScanPrompt{"请使用手机客户端扫描二维码", ui::Heard::Result};
  // What the poll found (login_rules): a state while the poll goes on, an
  // outcome once it stops.
  static constexpr ui::StatusText kScanState{"{}", ui::Heard::Progress};
  static constexpr ui::StatusText kScanEnded{"{}", ui::Heard::Result};
  static constexpr ui::StatusText kPollFailed{"轮询失败: {}", ui::Heard::Result};
  // The box says it.
  static constexpr ui::StatusText kLoggedIn{"{}", ui::Heard::Carried};

  void set_status(const ui::StatusText& said, const std::string& detail = {});
  void show_code(const std::string& url, const std::string& png);
  void stop_polling();

  std::shared_ptr<service::BiliClient> client_;
  LoginDialogEnv env_;
  std::optional<std::string> qrcode_key_;
  wxTimer poll_timer_;
  std::string qr_image_data_;
  std::string qr_url_;
  wxStaticBitmap* qr_image_ = nullptr;
  wxStaticText* status_text_ = nullptr;
  wxButton* copy_btn_ = nullptr;
  wxButton* refresh_btn_ = nullptr;
  wxButton* close_btn_ = nullptr;
  // Each generation supersedes the one before; late results are dropped.
  std::uint64_t generation_ = 0;
  bool done_ = false;
  int successes_ = 0;
};

// The PNG of a QR code for `text` (10 px a module, 4-module quiet zone);
// empty when it cannot be made.
std::string render_qr_png(const std::string& text);

}  // namespace vorlent::accounts
