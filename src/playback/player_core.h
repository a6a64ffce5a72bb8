#pragma once
// What the built-in player window does with its players, without a window:
// loading, play and pause, seeks, volume, rates, the position monitor and the
// orderly release. The window owns one and gives it the GUI-side hooks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback/danmaku_reader.h"
#include "playback/media_backend.h"

namespace vorlent::playback {

inline constexpr double kPlaybackRates[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5,
                                            1.75, 2.0,  2.5,  3.0, 4.0};
inline constexpr int kSeekSteps[] = {5, 10, 30, 60};

using StreamHeaders = std::map<std::string, std::string>;

// "http-referrer=" and "http-user-agent=" options for the headers; none when
// there are no headers.
std::vector<std::string> stream_media_options(const StreamHeaders& headers);

// Index of the rate within 0.01 of `rate`, or of 1.0 when it is none of them.
int rate_index(double rate);

// What the time-jump entry asks for.
struct TimeJumpCheck {
  enum class Kind { Nothing, FormatError, OutOfRange, Jump } kind = Kind::Nothing;
  std::int64_t target_ms = 0;
};
TimeJumpCheck check_time_jump(const std::string& entry, std::int64_t length_ms);

struct PlayerCoreHooks {
  // Parent notices (watch-together); each may be empty.
  std::function<void()> send_sync_play;
  std::function<void()> send_sync_pause;
  std::function<void()> send_sync_seek;
  std::function<void(double)> send_sync_rate;
  // Queues work for the GUI thread; callable from any thread.
  std::function<void(std::function<void()>)> post_to_gui;
  // GUI thread: the load timer, and the time-out handling run at once.
  std::function<void()> start_load_timer;
  std::function<void()> stop_load_timer;
  std::function<void()> on_load_failed;
  std::function<void()> schedule_fullscreen;
  // Sends one progress report; throws on failure. Called from the monitor.
  std::function<void(std::int64_t aid, std::int64_t cid, std::int64_t seconds)> report_progress;
  // Wall clock in seconds.
  std::function<double()> now;
  // Saves the settings that change; defaults are PlayerSettings.
  std::function<bool(double)> save_volume;
  std::function<bool(double)> save_rate;
  // The end of the media, queued to the GUI thread through post_to_gui.
  std::function<void()> on_end_reached;
};

struct PlayerCoreOptions {
  std::string video_url;
  std::string audio_url;  // empty: no separate audio
  StreamHeaders headers;
  std::int64_t aid = 0;
  std::int64_t cid = 0;
  bool is_live = false;
  bool can_report = false;  // a client is there
  double start_time = 0;
  double volume = 0.8;
  double playback_rate = 1.0;
  bool should_start_fullscreen = false;
  double poll_interval = 0.5;
};

class PlayerCore {
 public:
  PlayerCore(PlayerCoreOptions options, PlayerCoreHooks hooks);
  ~PlayerCore();

  PlayerCore(const PlayerCore&) = delete;
  PlayerCore& operator=(const PlayerCore&) = delete;

  // Takes the players; `audio` may be null.
  void attach(std::unique_ptr<MediaPlayer> video, std::unique_ptr<MediaPlayer> audio);
  void set_reader(DanmakuReader* reader, bool reading_enabled);

  void load();
  void play_video();
  void pause_video();
  void seek_relative(std::int64_t delta_ms);
  void seek_to(std::int64_t target_ms);  // time jump and chapters
  void on_chapter_jump(double time_sec);
  void adjust_volume(double delta);
  void set_playback_speed(double rate);
  void change_playback_speed(bool speed_up = true);

  // Sets the closing flag, wakes and joins the monitor, then stops and
  // releases the players. Returns the last position seen (seconds).
  double release();

  MediaPlayer* vlc_player() { return video_.get(); }
  MediaPlayer* audio_vlc_player() { return audio_.get(); }
  bool is_playing() const { return is_playing_; }
  bool is_video_loaded() const { return is_video_loaded_; }
  bool closing() const { return closing_; }
  double video_position() const { return video_position_; }
  double volume() const { return volume_; }
  double playback_rate() const { return playback_rate_; }
  int load_timeout() const { return options_.is_live ? 15 : 30; }
  const PlayerCoreOptions& options() const { return options_; }
  bool danmaku_reading_enabled() const { return reading_enabled_; }
  void set_reading_enabled(bool enabled) { reading_enabled_ = reader_ && enabled; }
  // libvlc reported an error since the last load or play.
  bool media_failed() const { return media_failed_; }

  // One pass of the position monitor; public so that tests can step it.
  void poll_once();

  // A position received from a watch-together room: both players and the
  // danmaku reader move there, and no notice goes back.
  void apply_remote_position(std::int64_t target_ms);

 private:
  void on_media_event(MediaEvent event);
  void start_monitor();
  void stop_monitor();
  void monitor_loop();
  void call(const std::function<void()>& f) const {
    if (f) f();
  }

  PlayerCoreOptions options_;
  PlayerCoreHooks hooks_;
  std::unique_ptr<MediaPlayer> video_;
  std::unique_ptr<MediaPlayer> audio_;
  DanmakuReader* reader_ = nullptr;
  std::atomic<bool> reading_enabled_{false};

  // Written by libvlc's event threads and the monitor, read on the GUI thread.
  std::atomic<bool> is_playing_{false};
  std::atomic<bool> is_video_loaded_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> load_failure_told_{false};  // one early failure box per load
  std::atomic<bool> media_failed_{false};
  std::atomic<double> video_position_{0};
  double volume_;
  double playback_rate_;
  double play_start_ts_ = 0;
  bool started_ = false;
  double last_report_time_ = 0;  // monitor thread only

  std::mutex monitor_mutex_;
  std::condition_variable monitor_wake_;
  std::thread monitor_;
};

}  // namespace vorlent::playback
