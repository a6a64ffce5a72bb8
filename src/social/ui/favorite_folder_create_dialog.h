#pragma once
// The folder name form: a name and, when asked for, a description. It only
// collects the two texts; each caller makes its own service call.
#include <wx/dialog.h>

#include <memory>
#include <string>

#include "ui/dialogs.h"

class wxTextCtrl;
class wxStaticText;

namespace vorlent::social {

class FavoriteFolderCreateDialog : public wxDialog {
 public:
  FavoriteFolderCreateDialog(wxWindow* parent, std::shared_ptr<ui::Dialogs> dialogs,
                             const std::string& title = "新建收藏夹", const std::string& default_name = "",
                             bool show_description = false, const std::string& default_description = "");

  // Set by an OK: the trimmed texts (the description empty without its field).
  std::string folder_name;
  std::string description;

  wxTextCtrl* name_field() const { return name_; }
  wxTextCtrl* description_field() const { return description_; }
  wxString name_label() const;

 private:
  void on_ok();
  std::shared_ptr<ui::Dialogs> dialogs_;
  wxStaticText* label_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* description_ = nullptr;
};

// Blanks (and other white space) at both ends removed.
std::string trimmed(const std::string& text);

}  // namespace vorlent::social
