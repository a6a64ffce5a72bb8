/*
 * Shows the options of a branch point in a list and hands back the one taken. Keys reach
 * on_char_hook before the list box sees them; handle_key either acts on a key or lets it pass on
 * to the list. Digits, Enter, double-click and the OK button all end in confirm(), which stores
 * the choice and then closes the dialog with wxID_OK. The caller reads get_selected_choice() after
 * ShowModal() returns; after a cancel it is empty.
 */
#include "playback/ui/interactive_choice_dialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::playback {

using ui::u8;

InteractiveVideoChoiceDialog::InteractiveVideoChoiceDialog(wxWindow* parent, const std::string& title,
                                                           std::vector<InteractiveChoice> choices,
                                                           const std::string& question)
    : wxDialog(parent, wxID_ANY, u8(title), wxDefaultPosition, wxSize(600, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      choices_(std::move(choices)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const wxString prompt = question.empty() ? u8("请选择：") : u8(question);
  auto* label = new wxStaticText(this, wxID_ANY, prompt, wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = label->GetFont();
  font.SetPointSize(14);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  label->SetFont(font);
  sizer->Add(label, 0, wxALL | wxEXPAND, 10);

  // Service texts go in as plain strings; a list box draws no markup.
  wxArrayString lines;
  for (const auto& c : choices_) lines.Add(u8(c.option));
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(550, 200), lines,
                        wxLB_SINGLE | wxLB_ALWAYS_SB);
  list_->SetMinSize(wxSize(550, 200));
  platform::set_accessible_name(list_, prompt);
  // The first row is selected up front so that Enter works at once; an empty list has no row 0 to
  // select.
  if (!choices_.empty()) list_->SetSelection(0);
  sizer->Add(list_, 1, wxALL | wxEXPAND, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, u8("确定"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  buttons->Add(ok, 0, wxRIGHT, 5);
  buttons->Add(cancel, 0);
  sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizer(sizer);
  CentreOnParent();

  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { confirm(); });
  Bind(wxEVT_CHAR_HOOK, &InteractiveVideoChoiceDialog::on_char_hook, this);
  list_->SetFocus();
}

// An exception from the key handling is logged and the key counts as unhandled, so it still goes
// on to the list through Skip().
void InteractiveVideoChoiceDialog::on_char_hook(wxKeyEvent& event) {
  bool consumed = false;
  try {
    consumed = handle_key(event.GetKeyCode());
  } catch (const std::exception& e) {
    log_debug(std::string("choice dialog key: ") + e.what());
    consumed = false;
  }
  if (!consumed) event.Skip();
}

bool InteractiveVideoChoiceDialog::handle_key(int key) {
  const int count = static_cast<int>(choices_.size());
  if (key == WXK_ESCAPE) {
    EndModal(wxID_CANCEL);
    return true;
  }
  if (key == WXK_RETURN) {
    confirm();
    return true;
  }
  int digit = 0;
  // Both digit rows give the same 1-based number: '3' is 51 and '0' is 48, so digit becomes 3 and
  // row 2 is taken.
  if (key >= '1' && key <= '9') digit = key - '0';
  else if (key >= WXK_NUMPAD1 && key <= WXK_NUMPAD9) digit = key - WXK_NUMPAD0;
  if (digit > 0) {
    // A digit past the last option is not consumed: 5 with three options changes nothing here and
    // goes on to the list box.
    if (digit > count) return false;
    highlight(digit - 1);
    confirm();
    return true;
  }
  if (key == WXK_UP || key == WXK_DOWN) {
    // With no selection an arrow goes to row 0. At either end the move is dropped without
    // wrapping, yet the key still counts as handled.
    int at = list_->GetSelection();
    if (at == wxNOT_FOUND) at = 0;
    else at += key == WXK_UP ? -1 : 1;
    if (at >= 0 && at < count) highlight(at);
    return true;
  }
  return false;
}

void InteractiveVideoChoiceDialog::highlight(int index) {
  list_->SetSelection(index);
  list_->EnsureVisible(index);
}

// With no options this does nothing and the dialog stays open, so Esc or the cancel button is the
// way out.
void InteractiveVideoChoiceDialog::confirm() {
  if (choices_.empty()) return;
  int at = list_->GetSelection();
  // A lost or out-of-range selection falls back to the first option.
  if (at == wxNOT_FOUND || at >= static_cast<int>(choices_.size())) at = 0;
  selected_choice_ = choices_[static_cast<std::size_t>(at)];
  EndModal(wxID_OK);
}

}  // namespace vorlent::playback
