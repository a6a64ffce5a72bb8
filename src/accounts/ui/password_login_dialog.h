#pragma once
// Login with account name and password: a captcha first when the service asks
// for one, a phone check when it asks for that, then the login.
#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>

#include "accounts/ui/login_dialog_support.h"
#include "service/bili_api.h"

class wxTextCtrl;
class wxButton;
class wxStaticText;

namespace vorlent::accounts {

class PasswordLoginDialog : public wxDialog {
 public:
  PasswordLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                      LoginDialogEnv env = {});

  void on_login();
  void do_login(const std::string& username, const std::string& password);
  void show_risk_verify_dialog(const std::string& username, const std::string& password,
                               const std::string& tmp_token, const std::string& risk_url);
  void do_oauth_login(const std::string& oauth_code);

  // For tests.
  wxTextCtrl* username_ctrl() const { return username_; }
  wxTextCtrl* password_ctrl() const { return password_; }
  wxButton* login_button() const { return login_btn_; }
  std::string status() const;
  const std::optional<service::Json>& captcha_data() const { return captcha_data_; }

 private:
  // The dialog's status line: a step under way is its status, only an
  // outcome a result; an outcome a box says is carried there.
  static constexpr ui::StatusText kLoggingIn{"正在登录...", ui::Heard::Progress};
  static constexpr ui::StatusText kRiskCheck{"风险验证: {}", ui::Heard::Result};
  static constexpr std::string_view kRiskCheckReason = "需要手机验证";
  static constexpr ui::StatusText kLoggedIn{"登录成功！", ui::Heard::Carried};
  // The box that follows has the service's reason.
  static constexpr ui::StatusText kLoginFailedInABox{"登录失败", ui::Heard::Carried};
  static constexpr ui::StatusText kRiskCheckCancelled{"已取消风险验证", ui::Heard::Result};
  static constexpr ui::StatusText kRiskCheckWithoutCode{"风险验证成功但未获取到授权码", ui::Heard::Result};
  static constexpr ui::StatusText kFinishing{"正在完成登录...", ui::Heard::Progress};
  static constexpr ui::StatusText kNoIdentity{"登录失败：未获取到身份信息", ui::Heard::Result};
  static constexpr ui::StatusText kFinishFailed{"登录失败: {}", ui::Heard::Result};

  void set_status(const ui::StatusText& said, const std::string& detail = {});
  void fail_to_idle(const ui::StatusText& said, const std::string& detail = {});

  std::shared_ptr<service::BiliClient> client_;
  LoginDialogEnv env_;
  std::optional<service::Json> captcha_data_;
  std::string buvid_;
  wxTextCtrl* username_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* login_btn_ = nullptr;
};

}  // namespace vorlent::accounts
