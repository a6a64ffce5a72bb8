#include "app/features/playback_feature.h"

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
