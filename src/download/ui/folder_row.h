#pragma once
// The save-folder row both option dialogs share: a read-only field and
// "浏览...", the stored folder preset, a chosen folder stored at once.
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/dialogs.h"

class wxWindow;
class wxSizer;
class wxTextCtrl;
class wxButton;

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

}  // namespace vorlent::download
