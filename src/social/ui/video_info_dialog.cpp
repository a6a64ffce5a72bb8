/*
 * Builds a resizable window that shows the text video_info_text() makes of one video's data.
 * Everything happens in the constructor; afterwards the text is only read.
 */
#include "social/ui/video_info_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "social/detail_texts.h"
#include "ui/text.h"

namespace vorlent::social {

using ui::u8;

VideoInfoDialog::VideoInfoDialog(wxWindow* parent, const service::Json& info)
    : wxDialog(parent, wxID_ANY, u8("视频详细信息"), wxDefaultPosition, wxSize(700, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  text_ = new wxTextCtrl(this, wxID_ANY, u8(video_info_text(info)), wxDefaultPosition, wxDefaultSize,
                         wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
  text_->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  platform::set_accessible_name(text_, u8("视频详细信息"));
  auto* close = new wxButton(this, wxID_OK, u8("关闭"));
  sizer->Add(text_, 1, wxEXPAND | wxALL, 8);
  sizer->Add(close, 0, wxALIGN_CENTER | wxBOTTOM, 8);
  SetSizer(sizer);
  // The only button carries wxID_OK, so Escape is mapped to it as well.
  SetEscapeId(wxID_OK);
  SetAffirmativeId(wxID_OK);
  CentreOnScreen();
  text_->SetFocus();
  // The caret starts at the top, so that reading begins with the first line.
  text_->SetInsertionPoint(0);
}

}  // namespace vorlent::social
