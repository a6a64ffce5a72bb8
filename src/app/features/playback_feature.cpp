#include "app/features/playback_feature.h"

#include "common/log.h"

namespace vorlent::app {

namespace {
// The watch-together hooks are added when the room is; until then the
// window offers none.
class MainWindowAudioParent : public playback::AudioPlayerParent {};
}  // namespace

void PlaybackFeature::_close_current_player() {
  not_implemented("_close_current_player");
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  try {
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
    log_warning(std::string("audio player cleanup: ") + e.what());
  }
}

bool PlaybackFeature::on_audio_list_key(playback::AudioListKey key) {
  if (shell_.player_mode != "audio") return false;
  return playback::handle_audio_list_key(key);
}

}  // namespace vorlent::app
