/*
 * Logs in with an SMS code in two background calls, the send and the login. A send whose reply
 * asks for a captcha opens one and is repeated with the answer; a send that goes through stores
 * the key and ids of its reply, and on_login hands them back with the typed code. A send must
 * therefore succeed before a login, and an empty captcha_key_ is how on_login sees that none has.
 * The background lambdas work on copies, while the reply handlers use the dialog to set the status
 * and buttons.
 */
#include "accounts/ui/sms_login_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/login_rules.h"
#include "platform/ui/accessible_name.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::accounts {

using ui::u8;

namespace {

// An id that is still empty goes to the client as no value, not as an empty string.
std::optional<std::string> given(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

SMSLoginDialog::SMSLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                               LoginDialogEnv env)
    : wxDialog(parent, wxID_ANY, u8("短信登录"), wxDefaultPosition, wxSize(400, 400),
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER),
      client_(std::move(client)),
      env_(std::move(env)) {
  // A caller's own captcha opener is kept; only an empty one gets the default. It reads client_
  // because the parameter has been moved from, and the client must not be null.
  if (!env_.open_captcha) env_.open_captcha = nested_modal_captcha(client_->network_config());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("短信验证码登录"));
  wxFont font = heading->GetFont();
  font.SetPointSize(14);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  sizer->Add(heading, 0, wxALIGN_CENTER | wxALL, 15);

  auto* phone_row = new wxBoxSizer(wxHORIZONTAL);
  phone_row->Add(new wxStaticText(this, wxID_ANY, u8("手机号：")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  phone_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(200, -1));
  phone_->SetHint(u8("请输入手机号"));
  phone_row->Add(phone_);
  sizer->Add(phone_row, 0, wxALIGN_CENTER | wxALL, 6);
  // The handlers read and switch the four widgets stored below, so the pointers must be set before
  // either lambda can run.
  const CodeStep step = add_code_step(
      this, sizer, u8("登录"), [this] { on_send_code(); }, [this] { on_login(); }, countdown_,
      env_.countdown_step_ms);
  send_btn_ = step.send;
  code_ = step.code;
  status_ = step.status;
  login_btn_ = step.action;
  SetSizer(sizer);
  CentreOnScreen();
  platform::set_accessible_name(phone_, u8("手机号"));
  phone_->SetFocus();
}

SMSLoginDialog::~SMSLoginDialog() = default;

std::string SMSLoginDialog::status() const { return ui::to_utf8(status_->GetLabel()); }
void SMSLoginDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  show_status(status_, said, detail);
}

// Called only for a reply that needs no captcha. A resend overwrites the key of the earlier send,
// so the next login uses the new one.
void SMSLoginDialog::remember_send_reply(const service::Json& r) {
  captcha_key_ = service::text_at(r, "captcha_key");
  login_session_id_ = service::text_at(r, "login_session_id");
  buvid_ = service::text_at(r, "buvid");
}

void SMSLoginDialog::on_send_code() {
  std::string text = ui::to_utf8(phone_->GetValue());
  if (auto problem = phone_problem(text)) {
    env_.dialogs->message(this, u8(*problem), u8("提示"), ui::BoxKind::Warning);
    phone_->SetFocus();
    return;
  }
  std::string phone = trim_blanks(text);
  set_status(kRequestingCode);
  send_btn_->Disable();
  // The work lambda gets the client and phone by copy and no pointer to the dialog; keep it that
  // way when adding arguments.
  auto client = client_;
  ui::run_in_background(
      this, [client, phone] { return client->send_sms_code(phone, kCountryCode); },
      [this, phone](service::Json r) {
        // Only a JSON true counts. A missing field, a null or the number 1 takes the path of a
        // code that was sent.
        if (service::member(r, "need_captcha").is_boolean() && service::member(r, "need_captcha").get<bool>()) {
          // Stored before the captcha opens, because its answer handler repeats the send with
          // these ids.
          login_session_id_ = service::text_at(r, "login_session_id");
          buvid_ = service::text_at(r, "buvid");
          const service::Json& info = service::member(r, "captcha_info");
          env_.open_captcha(this, service::text_at(info, "gt"), service::text_at(info, "challenge"),
                            service::text_at(info, "token"),
                            [this, phone](const service::Json& answer) {
                              captcha_data_ = answer;
                              do_send_sms_with_captcha(phone);
                            });
          // No SMS has gone out yet, so code_sent and its countdown wait for the second send.
          return;
        }
        remember_send_reply(r);
        code_sent();
      },
      [this](const ui::WorkError& e) {
        set_status(kSendFailed, e.message);
        send_btn_->Enable();
      });
}

// Repeats the send for the number the first one used, even if the field was edited during the
// captcha. captcha_data_ and the two ids must be set beforehand.
void SMSLoginDialog::do_send_sms_with_captcha(const std::string& phone) {
  set_status(kSendingSms);
  auto client = client_;
  auto captcha = captcha_data_;
  auto session = given(login_session_id_), buvid = given(buvid_);
  ui::run_in_background(
      this,
      [client, phone, captcha, session, buvid] {
        return client->send_sms_code(phone, kCountryCode, captcha, session, buvid);
      },
      [this](service::Json r) {
        // A second demand opens no further captcha: the attempt ends here and the user starts
        // again with the send button.
        if (service::member(r, "need_captcha").is_boolean() && service::member(r, "need_captcha").get<bool>()) {
          set_status(kCaptchaRefused);
          send_btn_->Enable();
          return;
        }
        remember_send_reply(r);
        code_sent();
      },
      [this](const ui::WorkError& e) {
        set_status(kSendFailed, e.message);
        send_btn_->Enable();
      });
}

// Common end of both send paths. The send button is not enabled here; the countdown for a resend
// starts instead.
void SMSLoginDialog::code_sent() {
  set_status(kCodeSent);
  login_btn_->Enable();
  code_->SetFocus();
  countdown_.restart();
}

void SMSLoginDialog::countdown_timer() { countdown_.step(); }

void SMSLoginDialog::on_login() {
  std::string phone = trim_blanks(ui::to_utf8(phone_->GetValue()));
  std::string code = trim_blanks(ui::to_utf8(code_->GetValue()));
  if (code.empty()) {
    env_.dialogs->message(this, u8("请输入验证码"), u8("提示"), ui::BoxKind::Warning);
    code_->SetFocus();
    return;
  }
  if (captcha_key_.empty()) {
    env_.dialogs->message(this, u8("请先发送验证码"), u8("提示"), ui::BoxKind::Warning);
    return;
  }
  set_status(kLoggingIn);
  login_btn_->Disable();
  auto client = client_;
  std::string key = captcha_key_;
  auto session = given(login_session_id_), buvid = given(buvid_);
  run_login_call(
      this,
      [client, phone, code, key, session, buvid] {
        return client->login_by_sms(phone, kCountryCode, code, key, session, buvid);
      },
      [this](service::Json) {
        set_status(kLoggedIn);
        env_.dialogs->message(this, u8("登录成功！"), u8("提示"), ui::BoxKind::Information);
        // Comes last because it ends the dialog, which is the parent of the box above.
        finish_dialog(this, wxID_OK);
      },
      [this](const ui::WorkError& e) {
        // captcha_key_ is kept, so a mistyped code can be corrected and tried again without
        // another SMS.
        set_status(kLoginFailed, e.message);
        login_btn_->Enable();
      });
}

}  // namespace vorlent::accounts
