#pragma once
// What both option dialogs share: the save-folder row (a read-only field and
// "浏览...", the stored folder preset, a chosen folder stored at once) and
// the buttons that end them.
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/dialogs.h"

class wxWindow;
class wxSizer;
class wxTextCtrl;
class wxButton;
class wxDialog;

namespace vorlent::settings {
class PlayerConfigManager;
}

namespace vorlent::download {

class FolderRow {
 public:
  // `changed` runs after a folder was chosen (and at the preset).
  FolderRow(wxWindow* parent, wxSizer* sizer, settings::PlayerConfigManager* config,
            std::shared_ptr<ui::Dialogs> dialogs, std::function<void()> changed);
  const std::string& folder() const { return folder_; }
  wxTextCtrl* field() const { return field_; }
  wxButton* browse_button() const { return browse_; }

 private:
  void browse();
  wxWindow* parent_;
  settings::PlayerConfigManager* config_;
  std::shared_ptr<ui::Dialogs> dialogs_;
  std::function<void()> changed_;
  wxTextCtrl* field_ = nullptr;
  wxButton* browse_ = nullptr;
  std::string folder_;
};

// OK (`ok_label`, the default), "仅下载音频" (ends the dialog with OK, audio
// only) and "取消", right-aligned. OK waits for a folder: enabled at once
// when `folder` has one, otherwise by folder_chosen().
class DownloadButtons {
 public:
  DownloadButtons(wxDialog* dialog, wxSizer* sizer, const char* ok_label, const FolderRow& folder);
  void folder_chosen();
  wxButton* ok() const { return ok_; }
  wxButton* audio_only_button() const { return audio_only_btn_; }
  bool audio_only() const { return audio_only_; }

 private:
  wxButton* ok_ = nullptr;
  wxButton* audio_only_btn_ = nullptr;
  bool audio_only_ = false;
};

}  // namespace vorlent::download
