#pragma once
// The built-in player window as the watch-together room drives it, provided
// by the playback feature. GUI thread; each call does nothing without an
// open window that has a video player.
#include <cstdint>
#include <optional>
#include <string>

namespace vorlent::app {

class SyncPlayerPort {
 public:
  virtual ~SyncPlayerPort() = default;
  virtual bool sync_window_open() = 0;
  // The video player's position in milliseconds.
  virtual std::optional<std::int64_t> sync_window_time_ms() = 0;
  // Sets the position on the video and the separate audio player and moves
  // the danmaku reader there, without a notice to the room.
  virtual void sync_window_set_time(std::int64_t ms) = 0;
  virtual void sync_window_play() = 0;
  virtual void sync_window_pause() = 0;
  virtual void sync_window_set_rate(double rate) = 0;
  // Closes the window as a replacement does: it sends no "close".
  virtual void sync_window_close() = 0;
  // The audio-only start of a video received from the room.
  virtual void sync_play_audio_only(const std::string& bvid, std::int64_t aid,
                                    const std::string& title, std::int64_t cid) = 0;
};

}  // namespace vorlent::app
