#include "app/features/playback_feature.h"

#include <memory>

namespace vorlent::app {

PlaybackFeature::PlaybackFeature(Shell& shell) : shell_(shell) {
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

bool PlaybackFeature::seek_audio_backward(int) {
  not_implemented("seek_audio_backward");
  return false;
}

bool PlaybackFeature::seek_audio_forward(int) {
  not_implemented("seek_audio_forward");
  return false;
}

bool PlaybackFeature::toggle_play_pause() {
  not_implemented("toggle_play_pause");
  return false;
}

playback::MainPlayerWindow* PlaybackFeature::open_player_window(playback::PlayerOpenArgs args) {
  _close_current_player();
  if (!args.client) args.client = shell_.client;
  args.tolk_available = args.tolk_available || shell_.tolk_available;
  // The window's close notice arrives 50 ms after it is gone, possibly after
  // the next window opened: only the window it names is forgotten.
  auto gate = shell_.gate;
  auto opened = std::make_shared<playback::MainPlayerWindow*>(nullptr);
  auto user_closed = std::move(args.parent_hooks.on_player_closed);
  args.parent_hooks.on_player_closed = [this, gate, opened, user_closed] {
    if (user_closed) user_closed();
    if (gate->closing()) return;
    on_player_closed(*opened);
  };
  *opened = playback::play_video_main(shell_.frame, std::move(args));
  current_player_window = *opened;
  return current_player_window;
}

void PlaybackFeature::_close_current_player() {
  auto* window = current_player_window;
  current_player_window = nullptr;
  if (window) window->Close(true);
}

void PlaybackFeature::on_player_closed(playback::MainPlayerWindow* window) {
  if (window && current_player_window == window) current_player_window = nullptr;
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  not_implemented("set_audio_player_parent");
}

void PlaybackFeature::cleanup_audio_player() {
  not_implemented("cleanup_audio_player");
}

}  // namespace vorlent::app
