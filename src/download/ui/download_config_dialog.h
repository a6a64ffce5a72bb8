#pragma once
// The options of one video or page: qualities, folder, danmaku track, or
// audio only.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "download/download_rules.h"
#include "download/ui/folder_row.h"
#include "ui/dialogs.h"

class wxButton;
class wxCheckBox;
class wxListBox;

namespace vorlent::download {

class DownloadConfigDialog : public wxDialog {
 public:
  // `quality_info`: {quality_list, current_quality, audio_list}, or null.
  DownloadConfigDialog(wxWindow* parent, const std::string& title,
                       settings::PlayerConfigManager* config_manager, const Json& quality_info,
                       std::shared_ptr<ui::Dialogs> dialogs);
  // The DownloadOptions record; read before the dialog is destroyed.
  Json get_config() const;

  wxButton* ok_button() const { return buttons_->ok(); }
  wxButton* audio_only_button() const { return buttons_->audio_only_button(); }
  wxListBox* video_list() const { return video_; }
  wxListBox* audio_list() const { return audio_; }
  wxCheckBox* danmaku_box() const { return danmaku_; }
  FolderRow& folder_row() { return *folder_; }

 private:
  QualityRows rows_;
  wxListBox* video_ = nullptr;
  wxListBox* audio_ = nullptr;
  wxCheckBox* danmaku_ = nullptr;
  std::unique_ptr<FolderRow> folder_;
  std::unique_ptr<DownloadButtons> buttons_;
};

}  // namespace vorlent::download
