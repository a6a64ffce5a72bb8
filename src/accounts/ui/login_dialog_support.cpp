/*
 * Holds the parts the login dialogs share: opening the captcha, ending a dialog, a status line
 * that is also spoken, and the code entry with its resend countdown. add_code_step builds the
 * controls and attaches the countdown to the send button; this has to come before restart(), which
 * uses that button unchecked.
 */
#include "accounts/ui/login_dialog_support.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/login_rules.h"
#include "accounts/ui/geetest_captcha_dialog.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::accounts {

// The opener shares ownership of the config, so it can outlive its maker. Calling it blocks until
// the captcha dialog has ended.
CaptchaOpener nested_modal_captcha(std::shared_ptr<const service::NetworkConfig> config) {
  return [config](wxWindow* parent, const std::string& gt, const std::string& challenge,
                  const std::string& token, CaptchaAnswerFn on_answer) {
    GeetestCaptchaDialog::show_nested(parent, gt, challenge, token, std::move(on_answer), config);
  };
}

// EndModal is valid only in a modal loop. A modeless dialog is hidden with its code set and still
// has to be destroyed by its owner.
void finish_dialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

void show_status(wxStaticText* label, const ui::StatusText& said, const std::string& detail) {
  // The old label must be compared before SetLabel replaces it.
  const std::string text = said.with(detail);
  // A poll that sets the text the line shows is no news.
  const bool changed = ui::to_utf8(label->GetLabel()) != text;
  label->SetLabel(ui::u8(text));
  if (label->GetParent()) label->GetParent()->Layout();
  if (changed) ui::speak_status(label, text, said.heard);
}

wxStaticText* make_status_label(wxWindow* parent) {
  // Without automatic resizing the label keeps the width its sizer gives it, so changing text
  // stays centred.
  auto* label = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  label->SetForegroundColour(wxColour(128, 128, 128));
  return label;
}

// The button is not owned and must outlive the running countdown.
void ResendCountdown::attach(wxButton* send_button, int step_ms) {
  button_ = send_button;
  step_ms_ = step_ms;
}

void ResendCountdown::restart() {
  // Drops a tick still waiting from an earlier run; step() then shows the full time and disables
  // the button at once.
  Stop();
  seconds_left_ = kResendSeconds;
  step();
}

// The label is set before the count drops. From 2 the ticks show 2, 1 and 0, and the button comes
// back with 0, two steps after the start.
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

// The controls belong to `parent`; the returned struct only points at them. They are created in
// the order Tab walks through them.
CodeStep add_code_step(wxWindow* parent, wxSizer* sizer, const wxString& action_label,
                       std::function<void()> send, std::function<void()> act,
                       ResendCountdown& countdown, int countdown_step_ms) {
  CodeStep step;
  step.send = new wxButton(parent, wxID_ANY, ui::u8("发送验证码"));
  sizer->Add(step.send, 0, wxALIGN_CENTER | wxALL, 6);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* label = new wxStaticText(parent, wxID_ANY, ui::u8("验证码："));
  step.code = new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(150, -1),
                             wxTE_PROCESS_ENTER);
  step.code->SetHint(ui::u8("6位数字验证码"));
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(step.code);
  sizer->Add(row, 0, wxALIGN_CENTER | wxALL, 6);

  step.status = make_status_label(parent);
  sizer->Add(step.status, 0, wxEXPAND | wxALL, 6);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  step.action = new wxButton(parent, wxID_ANY, action_label);
  // Starts disabled; the calling dialog enables it through the returned pointer.
  step.action->Disable();
  auto* cancel = new wxButton(parent, wxID_CANCEL, ui::u8("取消"));
  buttons->Add(step.action, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 8);

  platform::set_accessible_name(step.send, ui::u8("发送验证码"));
  platform::set_accessible_name(step.code, ui::u8("验证码"));
  platform::set_accessible_name(step.status, ui::u8("状态"));
  platform::set_accessible_name(step.action, action_label);
  platform::set_accessible_name(cancel, ui::u8("取消"));

  step.send->Bind(wxEVT_BUTTON, [send = std::move(send)](wxCommandEvent&) { send(); });
  step.action->Bind(wxEVT_BUTTON, [act](wxCommandEvent&) { act(); });
  // Enter in the field calls `act` even while the action button is disabled, so `act` has to check
  // for itself whether it may proceed.
  step.code->Bind(wxEVT_TEXT_ENTER, [act](wxCommandEvent&) { act(); });
  countdown.attach(step.send, countdown_step_ms);
  return step;
}

}  // namespace vorlent::accounts
