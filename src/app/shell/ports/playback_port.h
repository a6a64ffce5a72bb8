#pragma once
// The playback entry points other features call: playing a row or an id,
// the two hand-offs and the audio player's keys.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/json.h"

namespace vorlent::app {

class PlaybackPort {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  virtual ~PlaybackPort() = default;

  // Enter on a video row; `info` is the video information when the caller
  // already has it (it is not asked for again).
  virtual void on_play(int idx, const service::Json& info) = 0;
  virtual void _play_video(const std::string& bvid, std::int64_t aid, const std::string& title,
                           const service::Json& info) = 0;
  virtual void _play_video_single(const std::string& bvid, std::int64_t aid,
                                  const std::string& title, std::int64_t cid = 0,
                                  bool is_interactive = false) = 0;
  virtual void _play_interactive_video(const std::string& bvid, std::int64_t aid,
                                       const std::string& title) = 0;
  virtual void _play_with_player(const std::string& video_url, const std::string& title,
                                 const Headers& headers,
                                 const std::optional<std::string>& danmaku_path, const std::string& bvid,
                                 std::int64_t aid, std::int64_t cid, std::int64_t start_time,
                                 const std::string& audio_url, std::int64_t up_mid) = 0;
  virtual void _play_with_audio_player_with_data(const std::string& bvid, std::int64_t aid,
                                                 const std::string& title, std::int64_t cid,
                                                 const std::string& audio_url, const Headers& headers,
                                                 const std::string& quality, std::int64_t start_time,
                                                 bool is_sync) = 0;
  // Returns once the start is over: the built-in window or the audio player
  // has started, or the room's page was opened.
  virtual void _play_live_with_player(const std::string& live_url, const std::string& title,
                                      const Headers& headers, std::int64_t room_id) = 0;
  virtual void _close_current_player() = 0;
  // Opens a page in the system browser through the playback's launcher.
  virtual void open_in_browser(const std::string& url) = 0;

  // Previous and next row while the audio player is in use; any thread.
  virtual void play_previous_item() = 0;
  virtual void play_next_item() = 0;
  // The audio player's keys in the list: false when it could not act.
  virtual bool seek_audio_backward(int seconds) = 0;
  virtual bool seek_audio_forward(int seconds) = 0;
  virtual bool toggle_play_pause() = 0;
};

}  // namespace vorlent::app
