/*
 * Builds a modal chooser with one row per episode and hands the choice back through
 * `selected_episode`. The constructor fills the list in the order of `episodes`, so a row's index
 * is also its index in that array, and `confirm` relies on this to find the record. The play
 * button and the activation of a row both end in `confirm`, after which the caller reads the
 * result.
 */
#include "social/ui/bangumi_episode_dialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "social/detail_texts.h"
#include "ui/text.h"

namespace vorlent::social {

using ui::u8;

// An `eps` that is not an array is kept as an empty one, so the loop and the bounds check in
// `confirm` need no type test.
BangumiEpisodeDialog::BangumiEpisodeDialog(wxWindow* parent, const std::string& bangumi_title,
                                           const service::Json& eps, const service::Json& info)
    : wxDialog(parent, wxID_ANY, u8("选择集数 - " + bangumi_title), wxDefaultPosition, wxSize(600, 500)),
      episodes(eps.is_array() ? eps : service::Json::array()),
      bangumi_info(info) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  info_ = new wxStaticText(this, wxID_ANY, u8(episode_info_line(episodes, bangumi_info)));
  list_ = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_NO_HEADER);
  list_->AppendTextColumn(u8("集数"), wxDATAVIEW_CELL_INERT, 560);
  platform::set_accessible_name(list_, u8("集数列表"));
  platform::disable_type_ahead(list_);
  for (const auto& ep : episodes) {
    wxVector<wxVariant> cells;
    cells.push_back(wxVariant(u8(episode_row(ep))));
    list_->AppendItem(cells);
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* play = new wxButton(this, wxID_OK, u8("播放(&P)"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消(&C)"));
  buttons->Add(play, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  sizer->Add(info_, 0, wxALL, 8);
  sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 3);
  SetSizer(sizer);
  play->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); });
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { confirm(); });
  SetEscapeId(wxID_CANCEL);
  CentreOnParent();
  list_->SetFocus();
  if (!episodes.empty()) platform::set_list_cursor(list_, 0);
}

wxString BangumiEpisodeDialog::info_line() const { return info_->GetLabel(); }

void BangumiEpisodeDialog::confirm() {
  int row = list_->GetSelectedRow();
  // With 12 episodes, rows 0 to 11 are accepted. No selection gives -1 and leaves a null record,
  // yet the dialog still ends with wxID_OK, so callers have to test for null.
  selected_episode = (row >= 0 && row < static_cast<int>(episodes.size())) ? episodes[static_cast<size_t>(row)]
                                                                            : service::Json();
  EndModal(wxID_OK);
}

}  // namespace vorlent::social
