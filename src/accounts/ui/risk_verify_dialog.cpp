/*
 * Confirms the phone number behind a login with a texted code and keeps the oauth code that
 * results for the caller to read after ShowModal. get_account_info makes sending possible,
 * on_send_code fetches the captcha's parameters, its answer goes to do_send_sms, and on_verify
 * submits the typed code. captcha_key_ links the last two steps: it is empty until a message was
 * sent, and on_verify refuses to run without it. The calls run on workers with copies of the token
 * and address.
 */
#include "accounts/ui/risk_verify_dialog.h"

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

RiskVerifyDialog::RiskVerifyDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                                   std::string tmp_token, std::string risk_url, LoginDialogEnv env)
    : wxDialog(parent, wxID_ANY, u8("安全验证"), wxDefaultPosition, wxSize(400, 350),
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER),
      client_(std::move(client)),
      tmp_token_(std::move(tmp_token)),
      risk_url_(std::move(risk_url)),
      env_(std::move(env)) {
  // PasswordLoginDialog passes its own env_ with the opener already filled in, so both dialogs
  // share one; this serves a caller that sets none.
  if (!env_.open_captcha) env_.open_captcha = nested_modal_captcha(client_->network_config());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("本次登录需要验证手机号"));
  wxFont font = heading->GetFont();
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  sizer->Add(heading, 0, wxALIGN_CENTER | wxALL, 12);
  phone_ = new wxStaticText(this, wxID_ANY, u8("正在获取手机号..."));
  sizer->Add(phone_, 0, wxALIGN_CENTER | wxALL, 6);
  // The two handlers reach members that are assigned only below. That works because they run on
  // later events, not during this call.
  const CodeStep step = add_code_step(
      this, sizer, u8("验证"), [this] { on_send_code(); }, [this] { on_verify(); }, countdown_,
      env_.countdown_step_ms);
  send_btn_ = step.send;
  send_btn_->Disable();  // until the phone number is known
  code_ = step.code;
  status_ = step.status;
  verify_btn_ = step.action;
  SetSizer(sizer);
  CentreOnScreen();
  platform::set_accessible_name(phone_, u8("手机号"));
  code_->SetFocus();

  // Last, since its result writes to phone_ and send_btn_.
  get_account_info();
}

RiskVerifyDialog::~RiskVerifyDialog() = default;

std::string RiskVerifyDialog::phone_text() const { return ui::to_utf8(phone_->GetLabel()); }
std::string RiskVerifyDialog::status() const { return ui::to_utf8(status_->GetLabel()); }
void RiskVerifyDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  show_status(status_, said, detail);
}

// An empty number is shown as unknown and sending is still allowed, since the later calls go by
// the token and not the number. If the call fails, the send button stays disabled.
void RiskVerifyDialog::get_account_info() {
  auto client = client_;
  std::string token = tmp_token_;
  ui::run_in_background(
      this,
      [client, token] {
        service::Json data = client->safe_center_get_info(token);
        std::string tel = service::text_at(service::member(data, "account_info"), "hide_tel");
        return tel.empty() ? std::string("未知") : tel;
      },
      [this](std::string tel) {
        show_status(phone_, kPhone, tel);
        send_btn_->Enable();
      },
      [this](const ui::WorkError& e) { show_status(phone_, kPhoneFailed, e.message); });
}

// The button is disabled for the whole chain from here to the sent message, so one press leads to
// one captcha. Errors on the way enable it again.
void RiskVerifyDialog::on_send_code() {
  set_status(kFetchingCaptcha);
  send_btn_->Disable();
  auto client = client_;
  ui::run_in_background(
      this, [client] { return client->pre_capture(); },
      [this](service::Json data) {
        std::string gt = service::text_at(data, "gee_gt");
        std::string challenge = service::text_at(data, "gee_challenge");
        std::string token = service::text_at(data, "recaptcha_token");
        // The captcha cannot be shown without these two. An empty token is passed on as it is.
        if (gt.empty() || challenge.empty()) {
          set_status(kNoCaptchaParams);
          send_btn_->Enable();
          return;
        }
        env_.open_captcha(this, gt, challenge, token,
                          [this](const service::Json& answer) { do_send_sms(answer); });
      },
      [this](const ui::WorkError& e) {
        set_status(kCaptchaFailed, e.message);
        send_btn_->Enable();
      });
}

// Called with the solved captcha's answer, while the send button is still disabled from
// on_send_code.
void RiskVerifyDialog::do_send_sms(const service::Json& captcha_data) {
  set_status(kSendingSms);
  auto client = client_;
  std::string token = tmp_token_, url = risk_url_;
  ui::run_in_background(
      this,
      [client, token, captcha_data, url] {
        return service::text_at(client->safe_center_sms_code(token, captcha_data, url), "captcha_key");
      },
      [this](std::string key) {
        // The key is stored before the verify button is enabled, because on_verify needs it. The
        // send button is not enabled here: the countdown does that when it reaches 0.
        captcha_key_ = std::move(key);
        set_status(kCodeSent);
        verify_btn_->Enable();
        countdown_.restart();
      },
      [this](const ui::WorkError& e) {
        // No countdown runs after a failure, so sending can be tried again at once. A key from an
        // earlier message is left alone, and its code can still be entered.
        set_status(kSendFailed, e.message);
        send_btn_->Enable();
      });
}

// Does by hand what a timer tick does, as both end in step().
void RiskVerifyDialog::countdown_timer() { countdown_.step(); }

void RiskVerifyDialog::on_verify() {
  std::string code = trim_blanks(ui::to_utf8(code_->GetValue()));
  if (code.empty()) {
    env_.dialogs->message(this, u8("请输入验证码"), u8("提示"), ui::BoxKind::Warning);
    return;
  }
  // The disabled button alone does not guard this: Enter in the code field also comes here, even
  // before a message was sent.
  if (captcha_key_.empty()) {
    env_.dialogs->message(this, u8("请先发送验证码"), u8("提示"), ui::BoxKind::Warning);
    return;
  }
  set_status(kVerifying);
  verify_btn_->Disable();
  auto client = client_;
  // The key is the one current at the press; a message sent meanwhile replaces captcha_key_ but
  // not this copy.
  std::string token = tmp_token_, url = risk_url_, key = captcha_key_;
  ui::run_in_background(
      this,
      [client, code, token, url, key] {
        // Both values come from the address's query: one ending in ?request_id=ab12&source=x gives
        // "ab12" and "x".
        std::string request_id = url_query_param(url, "request_id");
        std::string source = url_query_param(url, "source");
        return service::text_at(
            client->safe_center_sms_verify(code, token, request_id, source, key, url), "code");
      },
      [this](std::string oauth) {
        // Stored before the dialog ends, since the caller reads it right after ShowModal returns.
        // It may be empty, which PasswordLoginDialog checks for. The countdown is stopped so it
        // does not go on ticking in a finished dialog.
        oauth_code_ = std::move(oauth);
        set_status(kVerified);
        countdown_.stop();
        finish_dialog(this, wxID_OK);
      },
      [this](const ui::WorkError& e) {
        // captcha_key_ is kept, so a mistyped code can be corrected without asking for a new
        // message.
        set_status(kVerifyFailed, e.message);
        verify_btn_->Enable();
      });
}

}  // namespace vorlent::accounts
