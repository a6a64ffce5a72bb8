#pragma once
// Starting and closing players from the main window.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"
#include "playback/window/main_player_window.h"

class wxWindow;

namespace vorlent::app {

class PlaybackFeature {
 public:
  explicit PlaybackFeature(Shell& shell) : shell_(shell) {}
  // Closes the open built-in window, then opens one for `args` with the
  // main window's client; nullptr when it could not start.
  playback::MainPlayerWindow* open_player_window(playback::PlayerOpenArgs args);
  void _close_current_player();
  // The built-in window's close notice.
  void on_player_closed(playback::MainPlayerWindow* window);
  void set_audio_player_parent(wxWindow* parent);
  void cleanup_audio_player();

  playback::MainPlayerWindow* current_player_window = nullptr;

 private:
  Shell& shell_;
};

}  // namespace vorlent::app
