#pragma once
// The modal chooser of the user's comment emotes.
#include <wx/dialog.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "social/emote_rules.h"

namespace vorlent::app {

// How a failed panel load is told: a box (comments and messages), or only a
// diagnostic line over the empty list (the player's danmaku input).
enum class EmoteLoadFailure { Box, Quiet };

class EmotePickerDialog : public wxDialog {
 public:
  EmotePickerDialog(wxWindow* parent, Shell& shell, EmoteLoadFailure on_failure = EmoteLoadFailure::Box);

  // After an OK: the chosen entry.
  std::optional<std::string> selected_emote;
  bool selected_is_animated = false;

  MainList& list() { return *list_; }
  // The panel has arrived (or failed); tests wait for it.
  bool loaded() const { return loaded_; }
  const std::vector<social::EmoteEntry>& entries() const { return entries_; }
  void choose(int row);

 private:
  void load_panel();
  Shell& shell_;
  EmoteLoadFailure on_failure_;
  MainList* list_ = nullptr;
  std::vector<social::EmoteEntry> entries_;
  bool loaded_ = false;
};

}  // namespace vorlent::app
