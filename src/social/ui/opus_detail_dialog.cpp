/*
 * Shows a post's text and pictures, building the text box and the picture list only when there is
 * something to put in them, so text_ and list_ can each stay null. List rows follow the order of
 * pics, and both picture buttons go through selected_url to turn the selected row back into a
 * link.
 */
#include "social/ui/opus_detail_dialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "social/detail_texts.h"
#include "social/ui/clipboard.h"
#include "ui/text.h"

namespace vorlent::social {

using ui::u8;

OpusDetailDialog::OpusDetailDialog(wxWindow* parent, const std::string& author_name, const std::string& opus_text,
                                   const service::Json& pic_records, OpenUrl open_url,
                                   std::shared_ptr<ui::Dialogs> dialogs)
    : wxDialog(parent, wxID_ANY, u8(author_name + " 的动态"), wxDefaultPosition, wxSize(700, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      pics(pic_records.is_array() ? pic_records : service::Json::array()),
      open_url_(std::move(open_url)),
      dialogs_(std::move(dialogs)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* author = new wxStaticText(this, wxID_ANY, u8("作者: " + author_name));
  author->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  sizer->Add(author, 0, wxALL, 8);
  if (!opus_text.empty()) {
    sizer->Add(new wxStaticText(this, wxID_ANY, u8("内容:")), 0, wxLEFT | wxRIGHT, 8);
    text_ = new wxTextCtrl(this, wxID_ANY, u8(opus_text), wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    platform::set_accessible_name(text_, u8("内容"));
    sizer->Add(text_, 1, wxEXPAND | wxALL, 8);
  }
  if (!pics.empty()) {
    const wxString label = u8("图片 (" + std::to_string(pics.size()) + " 张):");
    sizer->Add(new wxStaticText(this, wxID_ANY, label), 0, wxLEFT | wxRIGHT, 8);
    list_ = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 150), wxDV_SINGLE | wxDV_NO_HEADER);
    list_->AppendTextColumn(u8("图片"), wxDATAVIEW_CELL_INERT, 640);
    platform::set_accessible_name(list_, label);
    platform::disable_type_ahead(list_);
    int n = 0;
    for (const auto& pic : pics) {
      wxVector<wxVariant> cells;
      // Captions count from 1 while rows count from 0: the first picture is passed 1 and sits in
      // row 0.
      cells.push_back(wxVariant(u8(picture_row(pic, ++n))));
      list_->AppendItem(cells);
    }
    sizer->Add(list_, 0, wxEXPAND | wxALL, 8);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* open = new wxButton(this, wxID_ANY, u8("在浏览器中打开"));
    auto* copy = new wxButton(this, wxID_ANY, u8("复制图片URL"));
    row->Add(open, 0, wxALL, 5);
    row->Add(copy, 0, wxALL, 5);
    sizer->Add(row, 0, wxLEFT, 3);
    open->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_selected(); });
    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { copy_selected(); });
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CLOSE, u8("关闭")), 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 3);
  SetSizer(sizer);
  // EndModal is valid only for a dialog started with ShowModal. The escape id below sends Esc
  // through this same button.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); }, wxID_CLOSE);
  SetEscapeId(wxID_CLOSE);
  CentreOnScreen();
  // Focus goes to the pictures first and to the text only when there are none; with neither, it is
  // left alone.
  if (list_) {
    list_->SetFocus();
    platform::set_list_cursor(list_, 0);
  } else if (text_) {
    text_->SetFocus();
  }
}

// Gives an empty string when there is no list, no selected row or a row beyond pics, and both
// callers take that as nothing to do. With three pictures, row 2 reads pics[2], while the -1 of an
// empty selection gives "".
std::string OpusDetailDialog::selected_url() const {
  if (!list_) return "";
  int row = list_->GetSelectedRow();
  if (row < 0 || row >= static_cast<int>(pics.size())) return "";
  return service::text_at(pics[static_cast<size_t>(row)], "url");
}

void OpusDetailDialog::open_selected() {
  const std::string url = selected_url();
  if (url.empty()) return;
  // Only web pictures go to the browser; any other scheme could start a
  // program or open a local file.
  if (!is_web_link(url)) {
    log_warning("picture link refused: not http(s)");
    return;
  }
  // Calling an empty std::function would throw, so a dialog built without an opener does nothing
  // here.
  if (open_url_) open_url_(url);
}

void OpusDetailDialog::copy_selected() {
  const std::string url = selected_url();
  if (url.empty()) return;
  // The confirmation appears only once the clipboard has taken the text, and only if a dialogs
  // object was supplied.
  if (!put_text_on_clipboard(url)) return;
  if (dialogs_) dialogs_->message(this, u8("已复制图片URL到剪贴板"), u8("成功"), ui::BoxKind::Information);
}

}  // namespace vorlent::social
