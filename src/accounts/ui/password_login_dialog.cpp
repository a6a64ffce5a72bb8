/*
 * Takes an account name and password and carries the login through whatever else the service asks
 * for. on_login checks the fields and do_login makes the call on a worker. The reply ends the
 * dialog, opens the captcha, or opens the phone check. A solved captcha is stored in captcha_data_
 * and sends the same credentials through do_login again; a passed phone check yields a code that
 * do_oauth_login exchanges. Worker lambdas hold copies and the shared client, not the dialog, so
 * they can outlive it.
 */
#include "accounts/ui/password_login_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/login_rules.h"
#include "accounts/ui/risk_verify_dialog.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/focus_keeper.h"
#include "ui/text.h"

namespace vorlent::accounts {

using ui::u8;

PasswordLoginDialog::PasswordLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                                         LoginDialogEnv env)
    : wxDialog(parent, wxID_ANY, u8("密码登录"), wxDefaultPosition, wxSize(400, 400),
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER),
      client_(std::move(client)),
      env_(std::move(env)) {
  // Reads client_, not the parameter, which was moved from in the initializer list and is null by
  // now. An opener given by the caller is kept.
  if (!env_.open_captcha) env_.open_captcha = nested_modal_captcha(client_->network_config());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("密码登录"));
  wxFont font = heading->GetFont();
  font.SetPointSize(14);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  sizer->Add(heading, 0, wxALIGN_CENTER | wxALL, 15);

  auto* grid = new wxFlexGridSizer(2, 8, 8);
  auto* user_label = new wxStaticText(this, wxID_ANY, u8("账号："));
  username_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(250, -1));
  username_->SetHint(u8("手机号/邮箱"));
  auto* pass_label = new wxStaticText(this, wxID_ANY, u8("密码："));
  // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER bound below.
  password_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(250, -1),
                             wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  grid->Add(user_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(username_);
  grid->Add(pass_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(password_);
  sizer->Add(grid, 0, wxALIGN_CENTER | wxALL, 10);
  platform::set_accessible_name(username_, u8("账号"));
  platform::set_accessible_name(password_, u8("密码"));

  status_ = make_status_label(this);
  platform::set_accessible_name(status_, u8("状态"));
  sizer->Add(status_, 0, wxEXPAND | wxALL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  login_btn_ = new wxButton(this, wxID_ANY, u8("登录"));
  // wxID_CANCEL is enough here: wxDialog itself ends with that id on a click, so no handler is
  // bound.
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  platform::set_accessible_name(login_btn_, u8("登录"));
  platform::set_accessible_name(cancel, u8("取消"));
  // While the login runs, and after it failed, the password is what is typed again.
  platform::set_focus_while_disabled(login_btn_, password_);
  buttons->Add(login_btn_, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizer(sizer);
  CentreOnScreen();

  login_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_login(); });
  password_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_login(); });
  username_->SetFocus();
}

std::string PasswordLoginDialog::status() const { return ui::to_utf8(status_->GetLabel()); }

void PasswordLoginDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  show_status(status_, said, detail);
}

// The common way back after a failed attempt. do_login and do_oauth_login disable the login
// button, so a failure path that skips this leaves the user unable to press it again.
void PasswordLoginDialog::fail_to_idle(const ui::StatusText& said, const std::string& detail) {
  set_status(said, detail);
  login_btn_->Enable();
}

// Blanks around the account name are dropped, so one made of blanks alone counts as empty. The
// password is passed on exactly as typed, since a blank may belong to it.
void PasswordLoginDialog::on_login() {
  std::string username = trim_blanks(ui::to_utf8(username_->GetValue()));
  std::string password = ui::to_utf8(password_->GetValue());
  if (username.empty()) {
    env_.dialogs->message(this, u8("请输入账号"), u8("提示"), ui::BoxKind::Warning);
    username_->SetFocus();
    return;
  }
  if (password.empty()) {
    env_.dialogs->message(this, u8("请输入密码"), u8("提示"), ui::BoxKind::Warning);
    password_->SetFocus();
    return;
  }
  do_login(username, password);
}

// Runs once for the user's press and again for each solved captcha. Everything the worker needs is
// copied out of the members first, so the answer and buvid_ must be stored before this is called.
void PasswordLoginDialog::do_login(const std::string& username, const std::string& password) {
  set_status(kLoggingIn);
  login_btn_->Disable();
  auto client = client_;
  auto captcha = captcha_data_;
  // An empty buvid_ means no captcha reply has supplied one; the call then gets no value rather
  // than an empty string.
  std::optional<std::string> buvid =
      buvid_.empty() ? std::nullopt : std::optional<std::string>(buvid_);
  run_login_call(
      this,
      [client, username, password, captcha, buvid] {
        return client->login_by_password(username, password, captcha, buvid);
      },
      [this, username, password](service::Json r) {
        // The member being a boolean is what counts, not whether it is true. This is tested before
        // the risk check, so a reply with both opens the captcha first.
        if (service::member(r, "need_captcha").is_boolean()) {
          // Kept for the next round: the do_login started by the captcha answer sends it along
          // with that answer.
          buvid_ = service::text_at(r, "buvid");
          const service::Json& info = service::member(r, "captcha_info");
          env_.open_captcha(this, service::text_at(info, "gt"), service::text_at(info, "challenge"),
                            service::text_at(info, "token"),
                            [this, username, password](const service::Json& answer) {
                              captcha_data_ = answer;
                              do_login(username, password);
                            });
          return;
        }
        if (service::member(r, "need_risk_verify").is_boolean()) {
          std::string message = service::text_at(r, "message");
          // The status text has a placeholder for the reason, so a reply without a message gets a
          // fixed one.
          set_status(kRiskCheck, message.empty() ? std::string(kRiskCheckReason) : message);
          show_risk_verify_dialog(username, password, service::text_at(r, "tmp_token"),
                                  service::text_at(r, "url"));
          return;
        }
        set_status(kLoggedIn);
        env_.dialogs->message(this, u8("登录成功！"), u8("提示"), ui::BoxKind::Information);
        finish_dialog(this, wxID_OK);
      },
      [this](const ui::WorkError& e) {
        // The dialog is put back in order before the box opens, because the box blocks until it is
        // dismissed. The used captcha answer is dropped so that the next attempt starts without
        // it; buvid_ stays.
        fail_to_idle(kLoginFailedInABox);
        captcha_data_.reset();
        env_.dialogs->message(this, u8(e.message), u8("登录失败"), ui::BoxKind::Error);
      });
}

// The credentials are not used here: the token and address from the reply are all the phone check
// needs.
void PasswordLoginDialog::show_risk_verify_dialog(const std::string&, const std::string&,
                                                  const std::string& tmp_token,
                                                  const std::string& risk_url) {
  // The code is copied out while the inner dialog still exists. The block then destroys that
  // dialog before the exchange starts, so this one is no longer covered by it.
  std::string code;
  int result;
  {
    RiskVerifyDialog dialog(this, client_, tmp_token, risk_url, env_);
    result = dialog.ShowModal();
    code = dialog.get_oauth_code();
  }
  if (result != wxID_OK) {
    fail_to_idle(kRiskCheckCancelled);
    return;
  }
  // OK with an empty code is possible, because RiskVerifyDialog finishes without looking at what
  // it received. There is nothing to exchange then.
  if (code.empty()) {
    fail_to_idle(kRiskCheckWithoutCode);
    return;
  }
  do_oauth_login(code);
}

void PasswordLoginDialog::do_oauth_login(const std::string& oauth_code) {
  set_status(kFinishing);
  login_btn_->Disable();
  auto client = client_;
  run_login_call(
      this, [client, oauth_code] { return client->oauth2_access_token(oauth_code); },
      [this](service::Json r) {
        // A call that succeeds can still bring no identity, and that counts as a failed login. The
        // dialog stays open for another try.
        if (!exchange_has_identity(r)) {
          fail_to_idle(kNoIdentity);
          return;
        }
        set_status(kLoggedIn);
        env_.dialogs->message(this, u8("登录成功！"), u8("提示"), ui::BoxKind::Information);
        finish_dialog(this, wxID_OK);
      },
      [this](const ui::WorkError& e) { fail_to_idle(kFinishFailed, e.message); });
}

}  // namespace vorlent::accounts
