#pragma once
// The phone check a password login may ask for: the masked number, an SMS
// code requested after a captcha, and the check that yields the
// authorisation code the password dialog exchanges for the login.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "accounts/ui/login_dialog_support.h"
#include "service/bili_api.h"

class wxTextCtrl;
class wxButton;
class wxStaticText;

namespace vorlent::accounts {

class RiskVerifyDialog : public wxDialog {
 public:
  RiskVerifyDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                   std::string tmp_token, std::string risk_url, LoginDialogEnv env = {});
  ~RiskVerifyDialog() override;

  void get_account_info();
  void on_send_code();
  void do_send_sms(const service::Json& captcha_data);
  void countdown_timer();
  void on_verify();
  const std::string& get_oauth_code() const { return oauth_code_; }

  // For tests.
  wxButton* send_button() const { return send_btn_; }
  wxButton* verify_button() const { return verify_btn_; }
  wxTextCtrl* code_ctrl() const { return code_; }
  std::string phone_text() const;
  std::string status() const;
  int countdown() const { return countdown_.seconds_left(); }

 private:
  // The phone line, and the status line: a step under way is its status,
  // only an outcome a result.
  static constexpr ui::StatusText kPhone{"手机号：{}", ui::Heard::Result};
  static constexpr ui::StatusText kPhoneFailed{"获取失败: {}", ui::Heard::Result};
  static constexpr ui::StatusText kFetchingCaptcha{"正在获取验证码...", ui::Heard::Progress};
  static constexpr ui::StatusText kNoCaptchaParams{"获取验证码参数失败", ui::Heard::Result};
  static constexpr ui::StatusText kCaptchaFailed{"获取验证码失败: {}", ui::Heard::Result};
  static constexpr ui::StatusText kSendingSms{"正在发送短信...", ui::Heard::Progress};
  static constexpr ui::StatusText kCodeSent{"验证码已发送，请查收", ui::Heard::Result};
  static constexpr ui::StatusText kSendFailed{"发送失败: {}", ui::Heard::Result};
  static constexpr ui::StatusText kVerifying{"正在验证...", ui::Heard::Progress};
  static constexpr ui::StatusText kVerified{"验证成功！", ui::Heard::Result};
  static constexpr ui::StatusText kVerifyFailed{"验证失败: {}", ui::Heard::Result};

  void set_status(const ui::StatusText& said, const std::string& detail = {});

  std::shared_ptr<service::BiliClient> client_;
  std::string tmp_token_;
  std::string risk_url_;
  LoginDialogEnv env_;
  std::string captcha_key_;
  std::string oauth_code_;
  ResendCountdown countdown_;
  wxStaticText* phone_ = nullptr;
  wxButton* send_btn_ = nullptr;
  wxTextCtrl* code_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* verify_btn_ = nullptr;
};

}  // namespace vorlent::accounts
