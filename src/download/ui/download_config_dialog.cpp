/*
 * Asks for the qualities, folder and danmaku option of a single download. The quality information
 * becomes rows_ before any widget exists, and those rows both fill the two list boxes and
 * translate the selections back in get_config(). The folder row and the buttons refer to each
 * other, so their order of construction matters.
 */
#include "download/ui/download_config_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

namespace {

wxListBox* quality_box(wxWindow* parent, const std::vector<QualityChoice>& rows, int selected,
                       const char* name) {
  wxArrayString labels;
  for (const auto& r : rows) labels.Add(u8(r.label));
  auto* box = new wxListBox(parent, wxID_ANY, wxDefaultPosition, wxSize(220, 150), labels, wxLB_SINGLE);
  // An index outside the rows, such as -1 or any index into an empty table, leaves the box without
  // a selection.
  if (selected >= 0 && selected < static_cast<int>(rows.size())) box->SetSelection(selected);
  platform::set_accessible_name(box, u8(name));
  return box;
}

}  // namespace

DownloadConfigDialog::DownloadConfigDialog(wxWindow* parent, const std::string& title,
                                           settings::PlayerConfigManager* config_manager,
                                           const Json& quality_info,
                                           std::shared_ptr<ui::Dialogs> dialogs)
    : wxDialog(parent, wxID_ANY, u8("下载设置"), wxDefaultPosition, wxSize(550, 500),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      rows_(quality_rows(quality_info)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("视频: " + title));
  wxFont f = heading->GetFont();
  f.SetPointSize(f.GetPointSize() + 1);
  f.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(f);
  sizer->Add(heading, 0, wxALL, 10);

  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* vlabel = new wxStaticText(this, wxID_ANY, u8("视频质量"));
  video_ = quality_box(this, rows_.video, rows_.video_selected, "视频质量");
  left->Add(vlabel, 0, wxBOTTOM, 5);
  left->Add(video_, 1, wxEXPAND);
  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* alabel = new wxStaticText(this, wxID_ANY, u8("音频质量"));
  audio_ = quality_box(this, rows_.audio, rows_.audio_selected, "音频质量");
  right->Add(alabel, 0, wxBOTTOM, 5);
  right->Add(audio_, 1, wxEXPAND);
  columns->Add(left, 1, wxEXPAND | wxRIGHT, 10);
  columns->Add(right, 1, wxEXPAND);
  sizer->Add(columns, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

  sizer->Add(new wxStaticText(this, wxID_ANY, u8("保存位置")), 0, wxALL, 10);
  // The callback reaches buttons_ through `this` when it runs. It is null until the buttons are
  // built further down, so the folder row must not report a choice before then.
  folder_ = std::make_unique<FolderRow>(this, sizer, config_manager, std::move(dialogs),
                                        [this] { buttons_->folder_chosen(); });
  danmaku_ = new wxCheckBox(this, wxID_ANY, u8("下载弹幕(内嵌字幕轨)"));
  sizer->Add(danmaku_, 0, wxALL, 10);

  buttons_ = std::make_unique<DownloadButtons>(this, sizer, "下载视频", *folder_);
  SetSizer(sizer);
  CentreOnScreen();
}

Json DownloadConfigDialog::get_config() const {
  DialogChoices c;
  int v = video_->GetSelection();
  int a = audio_->GetSelection();
  // Selections are positions in rows_, not quality numbers. Selecting position 1 takes
  // rows_.video[1]; with no selection the index is -1 and the default from DialogChoices remains.
  if (v >= 0 && v < static_cast<int>(rows_.video.size())) c.video = rows_.video[v];
  if (a >= 0 && a < static_cast<int>(rows_.audio.size())) c.audio = rows_.audio[a];
  c.save_dir = folder_->folder();
  // Which of the two buttons was pressed is remembered by buttons_, so this is meaningful only
  // after the dialog was accepted.
  c.audio_only = buttons_->audio_only();
  c.merge_danmaku = danmaku_->GetValue();
  return make_download_options(c);
}

}  // namespace vorlent::download
