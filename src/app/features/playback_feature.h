#pragma once
// Starting and closing players from the main window.
#include <wx/event.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/shell.h"
#include "playback/audio_player.h"
#include "playback/window/main_player_window.h"

class wxWindow;

namespace vorlent::app {

class PlaybackFeature {
 public:
  explicit PlaybackFeature(Shell& shell);
  // Closes the open built-in window, then opens one for `args` with the
  // main window's client; nullptr when it could not start.
  playback::MainPlayerWindow* open_player_window(playback::PlayerOpenArgs args);
  void _close_current_player();
  // The built-in window's close notice.
  void on_player_closed(playback::MainPlayerWindow* window);

  // Hand-offs of the main list's activation.
  void _play_video_single(const std::string& bvid, std::int64_t aid, const std::string& title,
                          std::int64_t cid = 0);
  void _play_interactive_video(const std::string& bvid, std::int64_t aid, const std::string& title);
  void on_play(int idx);
  void _restore_from_multipart_selection(const NavState& state);

  // The audio-only player's keys in the list; false when the player could
  // not act, so that the key goes on to the list.
  bool seek_audio_backward(int seconds);
  bool seek_audio_forward(int seconds);
  bool toggle_play_pause();
  void set_audio_player_parent(wxWindow* parent);
  void cleanup_audio_player();
  // Left, Right and Space of the main list: true when the audio player took
  // the key (audio-player mode only), false when it goes on to the list.
  bool on_audio_list_key(playback::AudioListKey key);

  playback::MainPlayerWindow* current_player_window = nullptr;

 private:
  Shell& shell_;
  // The window as the audio player sees it; it outlives the player's use of
  // it, since cleanup_audio_player runs when the window closes.
  std::shared_ptr<playback::AudioPlayerParent> audio_parent_;
};

}  // namespace vorlent::app
