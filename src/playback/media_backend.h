#pragma once
// The thin seam over libvlc that both players use. The real backend is
// libvlc; tests of the players' rules may put their own behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlent::playback {

enum class MediaState { NothingSpecial, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };

enum class MediaEvent { Opening, Playing, Paused, Stopped, EndReached, EncounteredError };

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  // Media options are libvlc's ("http-referrer=...", "http-user-agent=...").
  // False when the URL is refused (only http and https are played) or the
  // media cannot be made.
  virtual bool set_media(const std::string& url, const std::vector<std::string>& options) = 0;
  // Draw into this X11 window (0: no window).
  virtual void set_xwindow(std::uint32_t xid) = 0;
  // Off, so that the keys and the mouse reach the program's own window.
  virtual void set_key_input(bool on) = 0;
  virtual void set_mouse_input(bool on) = 0;

  virtual bool play() = 0;  // false when libvlc refused to start
  virtual void set_pause(bool pause) = 0;
  virtual void stop() = 0;

  virtual std::int64_t get_time() = 0;  // ms; -1 when there is no media time yet
  virtual void set_time(std::int64_t ms) = 0;
  virtual std::int64_t get_length() = 0;  // ms; 0 or -1 when unknown
  virtual float get_rate() = 0;
  virtual bool set_rate(float rate) = 0;
  virtual int get_volume() = 0;  // 0..100; -1 when libvlc reports none
  virtual bool set_volume(int volume) = 0;
  virtual MediaState get_state() = 0;
  virtual bool is_playing() = 0;
  virtual bool has_video_output() = 0;  // a picture is being drawn

  // The handler runs on libvlc's own event thread: it must not call back
  // into this player (post the work elsewhere instead).
  virtual void set_event_handler(std::function<void(MediaEvent)> handler) = 0;
};

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  virtual std::unique_ptr<MediaPlayer> new_player() = 0;
};

// libvlc with the given instance arguments ("--no-video", "--aout=adummy",
// ...); nullptr when libvlc cannot be loaded.
std::shared_ptr<MediaBackend> make_vlc_backend(const std::vector<std::string>& instance_args);
// The same, with libvlc (its plugins, the audio output) set up only when one
// of its players is first given a stream or told to play; until then making
// players costs nothing. When libvlc cannot be set up, that first use fails
// (set_media and play answer false) and so does every later one.
std::shared_ptr<MediaBackend> make_vlc_backend_on_first_use(std::vector<std::string> instance_args);

// Only http and https URLs are handed to libvlc.
bool is_playable_url(const std::string& url);

}  // namespace vorlent::playback
