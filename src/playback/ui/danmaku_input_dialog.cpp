/*
 * Runs a modal dialog for typing one danmaku, with a button that inserts an emote. Both the send
 * button and Enter go through try_send, which ends the dialog with wxID_OK only for text that is
 * not blank. Every change of the text, typed or inserted, must lead to update_send so that the
 * button matches the content. The caller reads the text with GetValue.
 */
#include "playback/ui/danmaku_input_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::playback {

using ui::u8;

std::string trimmed_danmaku(const wxString& value) {
  wxString copy = value;
  copy.Trim(true).Trim(false);
  return ui::to_utf8(copy);
}

DanmakuInputDialog::DanmakuInputDialog(wxWindow* parent, const std::string& prompt_text,
                                       EmotePicker pick_emote)
    : wxDialog(parent, wxID_ANY, u8("发送弹幕"), wxDefaultPosition, wxSize(500, 180)),
      pick_emote_(std::move(pick_emote)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* prompt = new wxStaticText(this, wxID_ANY, u8(prompt_text));
  sizer->Add(prompt, 0, wxALL | wxEXPAND, 5);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  text_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                         wxTE_PROCESS_ENTER);
  platform::set_accessible_name(text_, u8(prompt_text));
  emote_ = new wxButton(this, wxID_ANY, u8("表情"));
  row->Add(text_, 1, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
  row->Add(emote_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxALL | wxEXPAND, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  send_ = new wxButton(this, wxID_OK, u8("发送"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  buttons->AddStretchSpacer();
  buttons->Add(send_, 0, wxRIGHT, 5);
  buttons->Add(cancel, 0);
  sizer->Add(buttons, 0, wxALL | wxEXPAND, 5);
  SetSizer(sizer);
  CentreOnParent();

  send_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { try_send(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  emote_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_emote(); });
  text_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { update_send(); });
  text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { try_send(); });
  // The entry starts empty and no text event has come yet, so the button is disabled here by hand.
  update_send();
  text_->SetFocus();
}

// Returns the text as typed, outer blanks included; trimming here only decides whether it may be
// sent.
wxString DanmakuInputDialog::GetValue() const { return text_->GetValue(); }

void DanmakuInputDialog::update_send() { send_->Enable(!trimmed_danmaku(text_->GetValue()).empty()); }

void DanmakuInputDialog::try_send() {
  // Enter reaches this method even while the send button is disabled, so the blank test is
  // repeated.
  if (trimmed_danmaku(text_->GetValue()).empty()) return;
  EndModal(wxID_OK);
}

void DanmakuInputDialog::on_emote() {
  if (!pick_emote_) {
    log_info("emote picker unavailable; nothing inserted");
    return;
  }
  std::optional<app::PickedEmote> picked = pick_emote_(this);
  if (!picked || picked->text.empty()) return;
  // The caret decides where, not the end of the text.
  // At the caret, not at the end; the caret ends behind the emote. The focus
  // comes first: GTK puts the caret at the end when the entry takes it.
  const long at = text_->GetInsertionPoint();
  const wxString insert = u8(picked->text);
  text_->SetFocus();
  wxString value = text_->GetValue();
  // With "ab", the caret at 1 and the emote "[x]", the value becomes "a[x]b" and the caret moves
  // to 1 + 3 = 4.
  value.insert(static_cast<size_t>(at), insert);
  text_->ChangeValue(value);
  text_->SetInsertionPoint(at + static_cast<long>(insert.length()));
  // ChangeValue sends no wxEVT_TEXT, so the handler bound in the constructor does not run and the
  // button is updated here.
  update_send();
}

}  // namespace vorlent::playback
