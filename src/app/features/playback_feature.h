#pragma once
// Starting and closing players from the main window.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class PlaybackFeature {
 public:
  explicit PlaybackFeature(Shell& shell) : shell_(shell) {}
  void _close_current_player();
  void set_audio_player_parent(wxWindow* parent);
  void cleanup_audio_player();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
