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
  void set_status(const std::string& text, ui::Heard heard = ui::Heard::Result);
  void fail_to_idle(const std::string& status);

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
