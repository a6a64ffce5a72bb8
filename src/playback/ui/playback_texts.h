#pragma once
// Texts that more than one part of the playback dispatch shows.
namespace vorlent::app::playback_texts {

inline constexpr const char* kNoAudio = "无法获取音频流，请检查视频是否可用";
inline constexpr const char* kAudioErrorTitle = "音频播放器错误";

}  // namespace vorlent::app::playback_texts
