#include "accounts/ui/login_dialog_support.h"

#include <wx/stattext.h>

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

}  // namespace vorlent::accounts
