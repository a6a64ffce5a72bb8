#pragma once
// The options of a batch: a checked list of the rows, qualities, folder,
// danmaku track, or audio only.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "download/download_rules.h"
#include "download/ui/folder_row.h"
#include "ui/dialogs.h"

class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;

namespace vorlent::download {

class BatchDownloadDialog : public wxDialog {
 public:
  BatchDownloadDialog(wxWindow* parent, const std::vector<Json>& videos,
                      settings::PlayerConfigManager* config_manager,
                      std::shared_ptr<ui::Dialogs> dialogs);
  // The DownloadOptions record with `videos`, the rows checked now.
  Json get_config() const;
  // The row text: "title - author", the title alone, or "未知视频".
  static std::string row_text(const Json& row);

  void select_all();
  void invert_selection();
  void select_none();

  wxCheckListBox* list() const { return list_; }
  wxButton* ok_button() const { return buttons_->ok(); }
  wxButton* audio_only_button() const { return buttons_->audio_only_button(); }
  wxChoice* video_choice() const { return video_; }
  wxChoice* audio_choice() const { return audio_; }
  wxCheckBox* danmaku_box() const { return danmaku_; }
  FolderRow& folder_row() { return *folder_; }

 private:
  std::vector<Json> videos_;
  wxCheckListBox* list_ = nullptr;
  wxChoice* video_ = nullptr;
  wxChoice* audio_ = nullptr;
  wxCheckBox* danmaku_ = nullptr;
  std::unique_ptr<FolderRow> folder_;
  std::unique_ptr<DownloadButtons> buttons_;
};

}  // namespace vorlent::download
