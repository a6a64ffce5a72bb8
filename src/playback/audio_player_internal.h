#pragma once
// What the parts of the audio player (audio_player*.cpp) share.
#include <functional>

namespace vorlent::playback::audio_internal {

inline constexpr const char* kTag = "[音频播放器] ";

double now_seconds();
void sleep_for(double seconds);
// Runs `work` on a detached thread of its own; one that cannot start is logged.
void run_detached(std::function<void()> work);

}  // namespace vorlent::playback::audio_internal
