/*
 * Asks which videos of a batch to download, in which quality and where to. The constructor copies
 * the records, lists them as checkable rows and adds the quality choices, the danmaku box, the
 * folder row and the buttons. Nothing is stored while the user works: get_config() reads the
 * widgets when called, so the dialog must still exist then. Row i of the list stands for
 * videos_[i], and this shared index is what turns check marks back into records.
 */
#include "download/ui/batch_download_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "ui/text.h"

namespace vorlent::download {

using service::member;
using ui::u8;

// A null title becomes the placeholder, and an empty author drops the separator too: title "A"
// with author "B" gives "A - B", without an author just "A".
std::string BatchDownloadDialog::row_text(const Json& row) {
  const Json& t = member(row, "title");
  std::string title = t.is_null() ? std::string("未知视频") : service::as_text(t);
  std::string author = service::text_at(row, "author");
  return author.empty() ? title : title + " - " + author;
}

BatchDownloadDialog::BatchDownloadDialog(wxWindow* parent, const std::vector<Json>& videos,
                                         settings::PlayerConfigManager* config_manager,
                                         std::shared_ptr<ui::Dialogs> dialogs)
    : wxDialog(parent, wxID_ANY, u8("批量下载"), wxDefaultPosition, wxSize(700, 650),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      videos_(videos) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY,
                                   u8("批量下载 (" + std::to_string(videos.size()) + " 个视频)"));
  wxFont f = heading->GetFont();
  f.SetPointSize(f.GetPointSize() + 1);
  f.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(f);
  sizer->Add(heading, 0, wxALL, 10);
  auto* list_label = new wxStaticText(this, wxID_ANY, u8("选择要下载的视频:"));
  sizer->Add(list_label, 0, wxLEFT | wxRIGHT, 10);

  // A GTK tree view with a toggle per row: a screen reader reads it as a
  // table of checkable rows.
  wxArrayString labels;
  for (const auto& v : videos) labels.Add(u8(row_text(v)));
  list_ = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxSize(400, -1), labels,
                             wxLB_SINGLE | wxBORDER_SUNKEN);
  // Every row starts checked, so accepting the dialog at once takes the whole batch.
  for (unsigned i = 0; i < list_->GetCount(); ++i) list_->Check(i, true);
  // The highlighted row is separate from the check marks; an empty list has no row 0 to select.
  if (list_->GetCount() > 0) list_->SetSelection(0);
  platform::name_check_cells(list_);
  platform::set_accessible_name(list_, u8("视频"));
  platform::set_mnemonic_target(list_label, list_);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 10);

  auto* select_row = new wxBoxSizer(wxHORIZONTAL);
  auto* all = new wxButton(this, wxID_ANY, u8("全选"));
  auto* invert = new wxButton(this, wxID_ANY, u8("反选"));
  auto* none = new wxButton(this, wxID_ANY, u8("全不选"));
  all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { select_all(); });
  invert->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { invert_selection(); });
  none->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { select_none(); });
  select_row->Add(all, 0, wxRIGHT, 5);
  select_row->Add(invert, 0, wxRIGHT, 5);
  select_row->Add(none, 0);
  sizer->Add(select_row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  auto add_choice = [&](const char* label, const std::vector<QualityChoice>& table, int selected) {
    sizer->Add(new wxStaticText(this, wxID_ANY, u8(label)), 0, wxLEFT | wxRIGHT, 10);
    wxArrayString items;
    for (const auto& q : table) items.Add(u8(q.label));
    auto* c = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
    c->SetSelection(selected);
    std::string name(label);
    // Drops the label's last byte, so "视频质量:" is announced as "视频质量". This works because the colon
    // is ASCII; a full-width colon takes three bytes in UTF-8, and cutting one would leave broken
    // text.
    platform::set_accessible_name(c, u8(name.substr(0, name.size() - 1)));
    sizer->Add(c, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    return c;
  };
  // Both choices start at index 2, the third entry, so each table needs at least three rows.
  video_ = add_choice("视频质量:", video_quality_table(), 2);
  audio_ = add_choice("音频质量:", audio_quality_table(), 2);
  danmaku_ = new wxCheckBox(this, wxID_ANY, u8("下载弹幕(内嵌字幕轨)"));
  sizer->Add(danmaku_, 0, wxALL, 10);
  sizer->Add(new wxStaticText(this, wxID_ANY, u8("保存位置:")), 0, wxLEFT | wxRIGHT, 10);
  // buttons_ is still null at this point. The callback looks it up only when it runs, so it must
  // not fire before the buttons are built below, and they in turn need *folder_ to exist.
  folder_ = std::make_unique<FolderRow>(this, sizer, config_manager, std::move(dialogs),
                                        [this] { buttons_->folder_chosen(); });

  buttons_ = std::make_unique<DownloadButtons>(this, sizer, "开始下载", *folder_);
  SetSizer(sizer);
  CentreOnScreen();
}

void BatchDownloadDialog::select_all() {
  for (unsigned i = 0; i < list_->GetCount(); ++i) list_->Check(i, true);
}

void BatchDownloadDialog::invert_selection() {
  for (unsigned i = 0; i < list_->GetCount(); ++i) list_->Check(i, !list_->IsChecked(i));
}

void BatchDownloadDialog::select_none() {
  for (unsigned i = 0; i < list_->GetCount(); ++i) list_->Check(i, false);
}

Json BatchDownloadDialog::get_config() const {
  DialogChoices c;
  int v = video_->GetSelection(), a = audio_->GetSelection();
  // The selection indexes the same table that filled the choice, so both must keep one order. With
  // nothing selected the index is -1 and the default in DialogChoices stays.
  if (v >= 0) c.video = video_quality_table()[v];
  if (a >= 0) c.audio = audio_quality_table()[a];
  c.save_dir = folder_->folder();
  c.audio_only = buttons_->audio_only();
  c.merge_danmaku = danmaku_->GetValue();
  Json o = make_download_options(c);
  Json rows = Json::array();
  // Both bounds are checked because the check marks come from the widget and the records from
  // videos_. With three rows and the second unchecked, "videos" holds records 0 and 2 in list
  // order.
  for (unsigned i = 0; i < list_->GetCount() && i < videos_.size(); ++i)
    if (list_->IsChecked(i)) rows.push_back(videos_[i]);
  o["videos"] = std::move(rows);
  return o;
}

}  // namespace vorlent::download
