#pragma once
// Login with a mainland phone number and an SMS code; the send usually asks
// for a captcha first and is then repeated with its answer.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <optional>
#include <string>

#include "accounts/ui/login_dialog_support.h"
#include "service/bili_api.h"

class wxTextCtrl;
class wxButton;
class wxStaticText;

namespace vorlent::accounts {

class SMSLoginDialog : public wxDialog {
 public:
  SMSLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                 LoginDialogEnv env = {});
  ~SMSLoginDialog() override;

  void on_send_code();
  void do_send_sms_with_captcha(const std::string& phone);
  void countdown_timer();
  void on_login();

  // For tests.
  wxTextCtrl* phone_ctrl() const { return phone_; }
  wxTextCtrl* code_ctrl() const { return code_; }
  wxButton* send_button() const { return send_btn_; }
  wxButton* login_button() const { return login_btn_; }
  std::string status() const;
  int countdown() const { return countdown_.seconds_left(); }

  static constexpr const char* kCountryCode = "86";

 private:
  // The dialog's status line: a step under way is its status, only an
  // outcome a result.
  static constexpr ui::StatusText kRequestingCode{"正在请求验证码...", ui::Heard::Progress};
  static constexpr ui::StatusText kSendingSms{"正在发送短信...", ui::Heard::Progress};
  static constexpr ui::StatusText kSendFailed{"发送失败: {}", ui::Heard::Result};
  static constexpr ui::StatusText kCaptchaRefused{"验证失败，请重试", ui::Heard::Result};
  static constexpr ui::StatusText kCodeSent{"验证码已发送，5分钟内有效", ui::Heard::Result};
  static constexpr ui::StatusText kLoggingIn{"正在登录...", ui::Heard::Progress};
  // The box says it.
  static constexpr ui::StatusText kLoggedIn{"登录成功！", ui::Heard::Carried};
  static constexpr ui::StatusText kLoginFailed{"登录失败: {}", ui::Heard::Result};

  void set_status(const ui::StatusText& said, const std::string& detail = {});
  void remember_send_reply(const service::Json& r);
  void code_sent();

  std::shared_ptr<service::BiliClient> client_;
  LoginDialogEnv env_;
  std::optional<service::Json> captcha_data_;
  std::string captcha_key_, login_session_id_, buvid_;
  ResendCountdown countdown_;
  wxTextCtrl* phone_ = nullptr;
  wxButton* send_btn_ = nullptr;
  wxTextCtrl* code_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* login_btn_ = nullptr;
};

}  // namespace vorlent::accounts
