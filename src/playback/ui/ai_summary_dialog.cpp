/*
 * Shows a summary view in a modal dialog with two tabs and turns an activated outline row into a
 * jump. Rows are appended in the order of view_.outline, which is not changed afterwards, so a row
 * number is also an index into that vector. Activating a row ends the dialog with wxID_OK and
 * queues the jump on the application's event loop; the close button ends it with wxID_CANCEL and
 * queues nothing.
 */
#include "playback/ui/ai_summary_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "ui/text.h"

namespace vorlent::playback {

using ui::u8;

AiSummaryDialog::AiSummaryDialog(wxWindow* parent, const std::string& window_title,
                                 AiSummaryView view, std::function<void(std::int64_t)> jump)
    : wxDialog(parent, wxID_ANY, u8("AI视频总结 - ") + u8(window_title), wxDefaultPosition,
               wxSize(800, 600), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      view_(std::move(view)),
      jump_(std::move(jump)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  notebook_ = new wxNotebook(this, wxID_ANY);

  auto* text_page = new wxPanel(notebook_);
  auto* text_sizer = new wxBoxSizer(wxVERTICAL);
  // A plain text control: the service's text is never read as markup.
  summary_ = new wxTextCtrl(text_page, wxID_ANY, u8(view_.summary), wxDefaultPosition,
                            wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
  platform::set_accessible_name(summary_, u8("文字总结"));
  text_sizer->Add(summary_, 1, wxEXPAND | wxALL, 5);
  text_page->SetSizer(text_sizer);
  notebook_->AddPage(text_page, u8("文字总结"));

  auto* outline_page = new wxPanel(notebook_);
  auto* outline_sizer = new wxBoxSizer(wxVERTICAL);
  outline_ = new wxDataViewListCtrl(outline_page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxDV_SINGLE);
  outline_->AppendTextColumn(u8("时间"), wxDATAVIEW_CELL_INERT, 80);
  outline_->AppendTextColumn(u8("标题"), wxDATAVIEW_CELL_INERT, 200);
  outline_->AppendTextColumn(u8("内容"), wxDATAVIEW_CELL_INERT, 500);
  platform::set_accessible_name(outline_, u8("分段大纲"));
  platform::disable_type_ahead(outline_);
  // Each row needs one cell per column, in the column order set above: time, title, content.
  for (const auto& row : view_.outline) {
    wxVector<wxVariant> cells;
    cells.push_back(wxVariant(u8(row.time)));
    cells.push_back(wxVariant(u8(row.title)));
    cells.push_back(wxVariant(u8(row.content)));
    outline_->AppendItem(cells);
  }
  outline_sizer->Add(outline_, 1, wxEXPAND | wxALL, 5);
  outline_page->SetSizer(outline_sizer);
  notebook_->AddPage(outline_page, u8("分段大纲"));
  // GTK names the tabs by their text, but the tab list itself has no name.
  platform::set_accessible_name(notebook_, GetTitle());
  sizer->Add(notebook_, 1, wxEXPAND | wxALL, 5);

  votes_ = new wxStaticText(this, wxID_ANY, u8(view_.votes_label()));
  sizer->Add(votes_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  // The wxID_CANCEL id also lets Escape press this button, so both ways out share the handler
  // bound below.
  auto* close = new wxButton(this, wxID_CANCEL, u8("关闭"));
  sizer->Add(close, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(sizer);
  CentreOnParent();

  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  outline_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
    activate_row(outline_->ItemToRow(e.GetItem()));
  });
  // Row 0 exists only when the outline has sections, hence the test.
  if (!view_.outline.empty()) platform::set_list_cursor(outline_, 0);
  notebook_->SetFocus();
}

void AiSummaryDialog::activate_row(int row) {
  // ItemToRow gives a negative number for an item that is not in the list, and such a row leaves
  // the dialog open.
  if (row < 0 || row >= static_cast<int>(view_.outline.size())) return;
  const std::int64_t seconds = view_.outline[static_cast<std::size_t>(row)].timestamp;
  EndModal(wxID_OK);
  // The jump runs once the dialog is gone.
  if (jump_) {
    // Copies are captured rather than this, because the dialog may already be destroyed when the
    // queued call runs.
    auto jump = jump_;
    wxTheApp->CallAfter([jump, seconds] { jump(seconds); });
  }
}

}  // namespace vorlent::playback
