#include "app/features/playback_feature.h"

namespace vorlent::app {

void PlaybackFeature::_close_current_player() {
  not_implemented("_close_current_player");
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  not_implemented("set_audio_player_parent");
}

void PlaybackFeature::cleanup_audio_player() {
  not_implemented("cleanup_audio_player");
}

}  // namespace vorlent::app
