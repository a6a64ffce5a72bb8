#pragma once
// Starting and closing players from the main window.
#include <wx/event.h>

#include <memory>
#include <string>

#include "app/shell/shell.h"
#include "playback/audio_player.h"

class wxWindow;

namespace vorlent::app {

class PlaybackFeature {
 public:
  explicit PlaybackFeature(Shell& shell) : shell_(shell) {}
  void _close_current_player();
  void set_audio_player_parent(wxWindow* parent);
  void cleanup_audio_player();
  // Left, Right and Space of the main list: true when the audio player took
  // the key (audio-player mode only), false when it goes on to the list.
  bool on_audio_list_key(playback::AudioListKey key);

 private:
  Shell& shell_;
  // The window as the audio player sees it; it outlives the player's use of
  // it, since cleanup_audio_player runs when the window closes.
  std::shared_ptr<playback::AudioPlayerParent> audio_parent_;
};

}  // namespace vorlent::app
