#include "app/features/playback_feature.h"

#include <memory>

namespace vorlent::app {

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
