/*
 * Collects a folder name and an optional description in a dialog that cannot be resized. The OK
 * button leads to a check that trims the name, refuses an empty one and keeps the dialog open; a
 * good name is stored with the description before the dialog closes. Callers read the two public
 * strings after ShowModal returns wxID_OK; after a cancel they are still empty.
 */
#include "social/ui/favorite_folder_create_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::social {

using ui::u8;

std::string trimmed(const std::string& text) {
  // Trimming works on a wxString, so white space is judged by character and not by UTF-8 byte.
  wxString s = u8(text);
  s.Trim(true).Trim(false);
  return ui::to_utf8(s);
}

FavoriteFolderCreateDialog::FavoriteFolderCreateDialog(wxWindow* parent, std::shared_ptr<ui::Dialogs> dialogs,
                                                       const std::string& title, const std::string& default_name,
                                                       bool show_description,
                                                       const std::string& default_description)
    : wxDialog(parent, wxID_ANY, u8(title), wxDefaultPosition, wxSize(400, show_description ? 300 : 200),
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER),
      dialogs_(std::move(dialogs)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The label follows the title: one that contains "新建" asks for the folder's name, any other asks
  // for a new name.
  const wxString label = u8(title.find("新建") != std::string::npos ? "收藏夹名称:" : "新名称:");
  label_ = new wxStaticText(this, wxID_ANY, label);
  name_ = new wxTextCtrl(this, wxID_ANY, u8(default_name));
  platform::set_accessible_name(name_, label);
  sizer->Add(label_, 0, wxALL, 5);
  sizer->Add(name_, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  // Without this branch description_ stays null, which on_ok checks before reading it. The dialog
  // is 300 high with the field and 200 without.
  if (show_description) {
    auto* dlabel = new wxStaticText(this, wxID_ANY, u8("收藏夹描述:"));
    description_ = new wxTextCtrl(this, wxID_ANY, u8(default_description), wxDefaultPosition, wxSize(-1, 60),
                                  wxTE_MULTILINE);
    platform::set_accessible_name(description_, u8("收藏夹描述:"));
    sizer->Add(dlabel, 0, wxALL, 5);
    sizer->Add(description_, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, u8("确定"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  sizer->AddStretchSpacer();
  sizer->Add(buttons, 0, wxEXPAND);
  SetSizer(sizer);
  // The handler does not skip the event, so wxDialog's own OK handling does not close the dialog
  // when the name is refused.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok(); });
  // Enter in the name field confirms as the button does.
  SetDefaultItem(ok);
  SetEscapeId(wxID_CANCEL);
  CentreOnScreen();
  name_->SetFocus();
  if (!default_name.empty()) name_->SelectAll();
}

wxString FavoriteFolderCreateDialog::name_label() const { return label_->GetLabel(); }

void FavoriteFolderCreateDialog::on_ok() {
  const std::string name = trimmed(ui::to_utf8(name_->GetValue()));
  if (name.empty()) {
    // Without a dialogs object the refusal shows no box, but the dialog still stays open.
    if (dialogs_) dialogs_->message(this, u8("收藏夹名称不能为空"), u8("错误"), ui::BoxKind::Error);
    name_->SetFocus();
    return;
  }
  folder_name = name;
  description = description_ ? trimmed(ui::to_utf8(description_->GetValue())) : std::string();
  EndModal(wxID_OK);
}

}  // namespace vorlent::social
