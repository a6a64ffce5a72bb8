#include "accounts/ui/login_dialog_support.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/login_rules.h"
#include "accounts/ui/geetest_captcha_dialog.h"
#include "platform/tolk_reader.h"
#include "ui/text.h"

namespace vorlent::accounts {

CaptchaOpener nested_modal_captcha(std::shared_ptr<const service::NetworkConfig> config) {
  return [config](wxWindow* parent, const std::string& gt, const std::string& challenge,
                  const std::string& token, CaptchaAnswerFn on_answer) {
    GeetestCaptchaDialog::show_nested(parent, gt, challenge, token, std::move(on_answer), config);
  };
}

void finish_dialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

void show_status(wxStaticText* label, const std::string& text) {
  label->SetLabel(ui::u8(text));
  if (label->GetParent()) label->GetParent()->Layout();
  if (!text.empty()) platform::speak_text(text, /*interrupt=*/false);
}

wxStaticText* make_status_label(wxWindow* parent) {
  auto* label = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  label->SetForegroundColour(wxColour(128, 128, 128));
  return label;
}

wxTextCtrl* add_code_entry_row(wxWindow* parent, wxSizer* sizer) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* label = new wxStaticText(parent, wxID_ANY, ui::u8("验证码："));
  auto* code = new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(150, -1),
                              wxTE_PROCESS_ENTER);
  code->SetHint(ui::u8("6位数字验证码"));
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(code);
  sizer->Add(row, 0, wxALIGN_CENTER | wxALL, 6);
  return code;
}

void ResendCountdown::attach(wxButton* send_button, int step_ms) {
  button_ = send_button;
  step_ms_ = step_ms;
}

void ResendCountdown::restart() {
  Stop();
  seconds_left_ = kResendSeconds;
  step();
}

void ResendCountdown::step() {
  button_->SetLabel(ui::u8(resend_label(seconds_left_)));
  if (seconds_left_ > 0) {
    button_->Disable();
    --seconds_left_;
    StartOnce(step_ms_);
  } else {
    button_->Enable();
  }
}

}  // namespace vorlent::accounts
