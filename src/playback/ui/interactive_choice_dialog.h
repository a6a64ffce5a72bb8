#pragma once
// The modal dialog of a branch point of an interactive video: the options in
// a list with the focus; 1-9 pick and confirm in one key, Enter confirms,
// Esc cancels.
#include <wx/dialog.h>

#include <optional>
#include <string>
#include <vector>

#include "playback/interactive_walk.h"

class wxListBox;

namespace vorlent::playback {

class InteractiveVideoChoiceDialog : public wxDialog {
 public:
  InteractiveVideoChoiceDialog(wxWindow* parent, const std::string& title,
                               std::vector<InteractiveChoice> choices,
                               const std::string& question = std::string());

  std::optional<InteractiveChoice> get_selected_choice() const { return selected_choice_; }
  wxListBox* list() const { return list_; }

 private:
  void on_char_hook(wxKeyEvent& event);
  bool handle_key(int key_code);
  void confirm();
  void highlight(int index);

  std::vector<InteractiveChoice> choices_;
  std::optional<InteractiveChoice> selected_choice_;
  wxListBox* list_ = nullptr;
};

}  // namespace vorlent::playback
