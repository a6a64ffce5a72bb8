#pragma once
// The window-less audio player: one per process, driven from the main list,
// the playback menu, the global hotkeys and a watch-together room. It keeps
// its own rate in vorlent_config.json and shares the volume with the built-in
// player (player_config.json).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/audio_settings.h"
#include "playback/media_backend.h"
#include "service/params.h"

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::playback {

// What the player may ask of the main window; the default does nothing.
// Called on the thread that drives the player: the GUI thread, or the global
// hotkeys' thread.
class AudioPlayerParent {
 public:
  virtual ~AudioPlayerParent() = default;
  virtual void send_sync_pause_audio() {}
  virtual void send_sync_play_audio() {}
  virtual void send_sync_seek_audio(std::int64_t position_ms) { (void)position_ms; }
  // True while the main window applies a command received from the room.
  virtual bool _is_sync_triggered() const { return false; }
};

// What the player needs of the process-wide global hotkey manager.
class AudioHotkeyManager {
 public:
  virtual ~AudioHotkeyManager() = default;
  virtual void register_callback(const std::string& name, std::function<void()> callback) = 0;
  virtual bool start_hotkeys() = 0;
  virtual void request_stop() = 0;
};

// The manager the player registers with; none until the hotkeys module
// installs its accessor (the player's hotkeys then answer false).
void set_global_hotkey_manager_accessor(std::function<std::shared_ptr<AudioHotkeyManager>()> accessor);

using AudioHeaders = service::Headers;

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // A null backend means libvlc could not be loaded: nothing ever plays.
  static std::shared_ptr<AudioPlayer> create(std::shared_ptr<MediaBackend> backend,
                                             std::weak_ptr<AudioPlayerParent> parent = {},
                                             AudioSettings settings = AudioSettings());
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  static const std::vector<double>& playback_rates();

  bool play_audio_stream(const std::string& audio_url, const std::string& title = "",
                         const AudioHeaders& headers = {}, double start_time = 0,
                         std::optional<std::int64_t> aid = std::nullopt,
                         std::optional<std::int64_t> cid = std::nullopt,
                         std::shared_ptr<service::BiliClient> client = nullptr);
  void stop();
  void pause();
  void resume();
  // The new playing flag; nothing without a media player.
  std::optional<bool> toggle_play_pause();

  void set_volume(double volume);
  double get_volume();

  bool set_playback_rate(double rate);
  double increase_playback_rate();
  double decrease_playback_rate();
  bool reset_playback_rate();
  double playback_rate() const;

  void seek_forward(int seconds = 5);
  void seek_backward(int seconds = 5);

  bool enable_global_hotkeys(std::function<void()> previous_callback = nullptr,
                             std::function<void()> next_callback = nullptr);
  bool is_global_hotkeys_enabled() const;

  // "default", "single_loop" or "sequential"; anything else is ignored.
  void set_playback_mode(const std::string& mode);
  std::string playback_mode() const;
  void set_next_track_callback(std::function<void()> callback);

  void cleanup();

  // Read by the watch-together code to read and set the position.
  std::shared_ptr<MediaPlayer> vlc_player() const;

  bool is_playing() const { return is_playing_.load(); }
  std::string current_title() const;
  std::shared_ptr<AudioPlayerParent> parent() const;
  // Sets the parent only when there is none yet.
  void adopt_parent(std::weak_ptr<AudioPlayerParent> parent);
  void set_parent(std::weak_ptr<AudioPlayerParent> parent);

  // Seconds between progress reports while a track plays.
  void set_report_interval(double seconds) { report_interval_.store(seconds); }

 private:
  AudioPlayer(std::shared_ptr<MediaBackend> backend, std::weak_ptr<AudioPlayerParent> parent,
              AudioSettings settings);
  void init_vlc();
  void on_media_event(MediaEvent event);
  void start_monitor();
  void monitor_loop();
  // The first caller for a track wins; everyone else sees false.
  bool claim_end(std::uint64_t track);
  void handle_end(std::uint64_t track);
  void jump_to_start(std::uint64_t track, double start_time);
  void release_vlc();

  AudioSettings settings_;

  mutable std::mutex m_;  // guards the fields below; never held across a media call
  std::shared_ptr<MediaBackend> vlc_instance_;
  std::shared_ptr<MediaPlayer> vlc_player_;
  std::string current_title_;
  std::string current_url_;
  AudioHeaders current_headers_;
  std::shared_ptr<service::BiliClient> client_;
  std::optional<std::int64_t> current_aid_, current_cid_;
  double last_report_time_ = 0;
  double volume_ = 0.8;
  double playback_rate_ = 1.0;
  std::shared_ptr<AudioHotkeyManager> hotkey_manager_;
  bool global_hotkeys_enabled_ = false;
  std::weak_ptr<AudioPlayerParent> parent_;
  std::string playback_mode_ = "sequential";
  std::function<void()> next_track_callback_;

  std::mutex play_mutex_;  // one start, stop or teardown at a time
  std::atomic<bool> is_playing_{false};
  std::atomic<bool> monitor_running_{false};
  std::atomic<double> report_interval_{15.0};
  std::atomic<std::uint64_t> track_{0};        // bumped by every start
  std::atomic<std::uint64_t> end_claimed_{0};  // the last track whose end was taken
};

// The libvlc options of the audio player's instance on this system.
std::vector<std::string> audio_instance_args();
// Where get_audio_player takes its backend from; tests put their own here.
// The default is libvlc with audio_instance_args(), set up at the first play.
void set_audio_backend_factory(std::function<std::shared_ptr<MediaBackend>()> factory);

std::shared_ptr<AudioPlayer> get_audio_player(std::weak_ptr<AudioPlayerParent> parent = {});
void set_audio_player_parent(std::weak_ptr<AudioPlayerParent> parent);
bool play_audio_stream(const std::string& audio_url, const std::string& title = "",
                       const AudioHeaders& headers = {}, double start_time = 0,
                       std::optional<std::int64_t> aid = std::nullopt,
                       std::optional<std::int64_t> cid = std::nullopt,
                       std::shared_ptr<service::BiliClient> client = nullptr);
void seek_audio_forward(int seconds = 5);
void seek_audio_backward(int seconds = 5);
bool enable_audio_global_hotkeys(std::function<void()> previous_callback = nullptr,
                                 std::function<void()> next_callback = nullptr);
bool is_audio_global_hotkeys_enabled();
void set_audio_playback_mode(const std::string& mode);
void set_audio_next_track_callback(std::function<void()> callback);
void cleanup_audio_player();

// The main list's keys in audio-player mode: Left, Right and Space. False
// when the player cannot act, so that the key goes on to the list.
enum class AudioListKey { SeekBackward, SeekForward, TogglePlayPause };
bool handle_audio_list_key(AudioListKey key);

}  // namespace vorlent::playback
