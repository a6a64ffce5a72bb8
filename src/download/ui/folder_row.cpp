/*
 * Keeps one chosen save folder in step across a read-only field, the player config and the
 * dialog's OK button. FolderRow starts from the stored folder if it still exists, and browse()
 * replaces it with a checked pick, stores it and runs changed_. The constructor doesn't run
 * changed_, so DownloadButtons reads folder() once when built and must be created after the row.
 * Later picks reach it through folder_chosen().
 */
#include "download/ui/folder_row.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "settings/player_config_manager.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

FolderRow::FolderRow(wxWindow* parent, wxSizer* sizer, settings::PlayerConfigManager* config,
                     std::shared_ptr<ui::Dialogs> dialogs, std::function<void()> changed)
    : parent_(parent), config_(config), dialogs_(std::move(dialogs)), changed_(std::move(changed)) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  field_ = new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  field_->SetHint(u8("请选择保存文件夹..."));
  platform::set_accessible_name(field_, u8("保存位置"));
  browse_ = new wxButton(parent, wxID_ANY, u8("浏览..."));
  // The handler holds this, so the row must stay at its address for as long as the button can be
  // pressed.
  browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { browse(); });
  row->Add(field_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  if (config_) {
    try {
      auto stored = config_->get_download_dir();
      std::error_code ec;
      // The error_code overload reports a missing path as false instead of throwing. A stored
      // folder that is gone leaves folder_ empty and the hint showing.
      if (stored && !stored->empty() && std::filesystem::is_directory(*stored, ec)) {
        folder_ = *stored;
        field_->SetValue(u8(folder_));
      }
    } catch (const std::exception& e) {
      log_warning(std::string("stored download folder unreadable: ") + e.what());
    }
  }
}

void FolderRow::browse() {
  auto chosen = dialogs_->pick_folder(parent_, u8("选择视频保存目录"), u8(folder_));
  if (!chosen || chosen->empty()) return;
  std::string path = ui::to_utf8(*chosen);
  std::error_code ec;
  // A relative answer would land in whatever the current folder is.
  if (!std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path, ec)) return;
  folder_ = path;
  field_->SetValue(*chosen);
  // folder_ is already set here, so a failed store costs just the preset for next time.
  if (config_) {
    try {
      config_->set_download_dir(folder_);
    } catch (const std::exception& e) {
      log_warning(std::string("download folder not stored: ") + e.what());
    }
  }
  if (changed_) changed_();
}

DownloadButtons::DownloadButtons(wxDialog* dialog, wxSizer* sizer, const char* ok_label,
                                 const FolderRow& folder) {
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(dialog, wxID_OK, u8(ok_label));
  audio_only_btn_ = new wxButton(dialog, wxID_ANY, u8("仅下载音频"));
  auto* cancel = new wxButton(dialog, wxID_CANCEL, u8("取消"));
  buttons->Add(ok_, 0, wxRIGHT, 5);
  buttons->Add(audio_only_btn_, 0, wxRIGHT, 5);
  buttons->Add(cancel, 0);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  ok_->SetDefault();
  ok_->Enable(!folder.folder().empty());
  audio_only_btn_->Bind(wxEVT_BUTTON, [this, dialog](wxCommandEvent&) {
    // Set before the modal loop ends, because both this button and OK return wxID_OK and
    // audio_only() is what tells them apart.
    audio_only_ = true;
    dialog->EndModal(wxID_OK);
  });
}

void DownloadButtons::folder_chosen() { ok_->Enable(); }

}  // namespace vorlent::download
