/*
 * Tracks the one current player window and passes the list's keys to the audio player. Opening a
 * window closes the former one, wraps the caller's close hook and records the new window; the
 * wrapped hook later clears that record. The audio key methods return false outside audio mode,
 * which tells the key handlers to treat the key as not handled.
 */
#include "app/features/playback_feature.h"

#include <memory>

#include "common/log.h"

namespace vorlent::app {

namespace {
// The watch-together hooks are added when the room is; until then the
// window offers none.
class MainWindowAudioParent : public playback::AudioPlayerParent {};
}  // namespace

PlaybackFeature::PlaybackFeature(Shell& shell) : shell_(shell) {
  // This mode registers only a way back to it; the two null hooks mean it neither loads more nor
  // refreshes.
  shell_.modes.add("multipart_selection",
                   {nullptr, nullptr, [this](const NavState& s) { _restore_from_multipart_selection(s); }});
}

void PlaybackFeature::_play_video_single(const std::string&, std::int64_t, const std::string&,
                                         std::int64_t) {
  not_implemented("_play_video_single");
}

void PlaybackFeature::_play_interactive_video(const std::string&, std::int64_t, const std::string&) {
  not_implemented("_play_interactive_video");
}

void PlaybackFeature::on_play(int) { not_implemented("on_play"); }

void PlaybackFeature::_restore_from_multipart_selection(const NavState&) {
  not_implemented("_restore_from_multipart_selection");
}

bool PlaybackFeature::seek_audio_backward(int seconds) {
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  // With no VLC player there is nothing to seek, and false lets the key go on to the list.
  if (!player->vlc_player()) return false;
  player->seek_backward(seconds);
  return true;
}

bool PlaybackFeature::seek_audio_forward(int seconds) {
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  if (!player->vlc_player()) return false;
  player->seek_forward(seconds);
  return true;
}

bool PlaybackFeature::toggle_play_pause() {
  return on_audio_list_key(playback::AudioListKey::TogglePlayPause);
}

playback::MainPlayerWindow* PlaybackFeature::open_player_window(playback::PlayerOpenArgs args) {
  _close_current_player();
  // What the caller passed wins; the shell only fills in a client that is missing.
  if (!args.client) args.client = shell_.client;
  args.tolk_available = args.tolk_available || shell_.tolk_available;
  // The window's close notice arrives 50 ms after it is gone, possibly after
  // the next window opened: only the window it names is forgotten.
  auto gate = shell_.gate;
  // The hook has to be built before the window exists, so it shares this cell, which is filled
  // once play_video_main returns. While it is null, on_player_closed ignores the call.
  auto opened = std::make_shared<playback::MainPlayerWindow*>(nullptr);
  auto user_closed = std::move(args.parent_hooks.on_player_closed);
  args.parent_hooks.on_player_closed = [this, gate, opened, user_closed] {
    if (user_closed) user_closed();
    // The caller's hook has run by now even during shutdown. The gate is a captured copy and is
    // asked before anything of this object is touched.
    if (gate->closing()) return;
    on_player_closed(*opened);
  };
  *opened = playback::play_video_main(shell_.frame, std::move(args));
  current_player_window = *opened;
  return current_player_window;
}

void PlaybackFeature::_close_current_player() {
  auto* window = current_player_window;
  // Cleared before closing, so code run by the close finds no current window. Close(true) does not
  // let the window veto.
  current_player_window = nullptr;
  if (window) window->Close(true);
}

void PlaybackFeature::on_player_closed(playback::MainPlayerWindow* window) {
  if (window && current_player_window == window) current_player_window = nullptr;
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  try {
    // Made on the first call and reused by later ones.
    if (!audio_parent_) audio_parent_ = std::make_shared<MainWindowAudioParent>();
    playback::set_audio_player_parent(audio_parent_);
  } catch (const std::exception& e) {
    log_warning(std::string("audio player parent: ") + e.what());
  }
}

void PlaybackFeature::cleanup_audio_player() {
  try {
    playback::cleanup_audio_player();
  } catch (const std::exception& e) {
    // A failure is logged and goes no further, so the caller's remaining cleanup can continue.
    log_warning(std::string("audio player cleanup: ") + e.what());
  }
}

bool PlaybackFeature::on_audio_list_key(playback::AudioListKey key) {
  if (shell_.player_mode != "audio") return false;
  return playback::handle_audio_list_key(key);
}

}  // namespace vorlent::app
