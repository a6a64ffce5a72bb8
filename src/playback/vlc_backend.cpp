// The real libvlc behind the media seam.
#include <vlc/vlc.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "common/log.h"
#include "playback/media_backend.h"

namespace vorlent::playback {

bool is_playable_url(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos || colon + 3 >= url.size()) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

namespace {

MediaState state_of(libvlc_state_t s) {
  switch (s) {
    case libvlc_NothingSpecial: return MediaState::NothingSpecial;
    case libvlc_Opening: return MediaState::Opening;
    case libvlc_Buffering: return MediaState::Buffering;
    case libvlc_Playing: return MediaState::Playing;
    case libvlc_Paused: return MediaState::Paused;
    case libvlc_Stopped: return MediaState::Stopped;
    case libvlc_Ended: return MediaState::Ended;
    case libvlc_Error: return MediaState::Error;
  }
  return MediaState::Error;
}

// Keeps the instance alive for as long as any of its players lives.
struct VlcInstance {
  libvlc_instance_t* instance = nullptr;
  ~VlcInstance() {
    if (instance) libvlc_release(instance);
  }
};

class VlcPlayer final : public MediaPlayer {
 public:
  VlcPlayer(std::shared_ptr<VlcInstance> instance, libvlc_media_player_t* player)
      : instance_(std::move(instance)), player_(player) {
    auto* events = libvlc_media_player_event_manager(player_);
    for (auto type : kEvents) libvlc_event_attach(events, type, &VlcPlayer::on_event, this);
  }

  ~VlcPlayer() override {
    auto* events = libvlc_media_player_event_manager(player_);
    for (auto type : kEvents) libvlc_event_detach(events, type, &VlcPlayer::on_event, this);
    libvlc_media_player_stop(player_);
    libvlc_media_player_release(player_);
  }

  bool set_media(const std::string& url, const std::vector<std::string>& options) override {
    if (!is_playable_url(url)) {
      log_warning("refused a stream that is neither http nor https");
      return false;
    }
    libvlc_media_t* media = libvlc_media_new_location(instance_->instance, url.c_str());
    if (!media) return false;
    for (const auto& option : options) libvlc_media_add_option(media, option.c_str());
    libvlc_media_player_set_media(player_, media);
    libvlc_media_release(media);  // the player holds its own reference
    return true;
  }

  void set_xwindow(std::uint32_t xid) override { libvlc_media_player_set_xwindow(player_, xid); }
  void set_key_input(bool on) override { libvlc_video_set_key_input(player_, on ? 1 : 0); }
  void set_mouse_input(bool on) override { libvlc_video_set_mouse_input(player_, on ? 1 : 0); }

  bool play() override { return libvlc_media_player_play(player_) == 0; }
  void set_pause(bool pause) override { libvlc_media_player_set_pause(player_, pause ? 1 : 0); }
  void stop() override { libvlc_media_player_stop(player_); }

  std::int64_t get_time() override { return libvlc_media_player_get_time(player_); }
  void set_time(std::int64_t ms) override { libvlc_media_player_set_time(player_, ms); }
  std::int64_t get_length() override { return libvlc_media_player_get_length(player_); }
  float get_rate() override { return libvlc_media_player_get_rate(player_); }
  bool set_rate(float rate) override { return libvlc_media_player_set_rate(player_, rate) == 0; }
  int get_volume() override { return libvlc_audio_get_volume(player_); }
  bool set_volume(int volume) override { return libvlc_audio_set_volume(player_, volume) == 0; }
  MediaState get_state() override { return state_of(libvlc_media_player_get_state(player_)); }
  bool is_playing() override { return libvlc_media_player_is_playing(player_) != 0; }
  bool has_video_output() override { return libvlc_media_player_has_vout(player_) > 0; }

  void set_event_handler(std::function<void(MediaEvent)> handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

 private:
  static constexpr libvlc_event_type_t kEvents[] = {
      libvlc_MediaPlayerOpening, libvlc_MediaPlayerPlaying,    libvlc_MediaPlayerPaused,
      libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError};

  static void on_event(const libvlc_event_t* event, void* data) {
    auto* self = static_cast<VlcPlayer*>(data);
    MediaEvent kind;
    switch (event->type) {
      case libvlc_MediaPlayerOpening: kind = MediaEvent::Opening; break;
      case libvlc_MediaPlayerPlaying: kind = MediaEvent::Playing; break;
      case libvlc_MediaPlayerPaused: kind = MediaEvent::Paused; break;
      case libvlc_MediaPlayerStopped: kind = MediaEvent::Stopped; break;
      case libvlc_MediaPlayerEndReached: kind = MediaEvent::EndReached; break;
      case libvlc_MediaPlayerEncounteredError: kind = MediaEvent::EncounteredError; break;
      default: return;
    }
    // The handler is swapped on the owner's thread while libvlc's thread may
    // be delivering an event.
    std::lock_guard lock(self->handler_mutex_);
    if (self->handler_) self->handler_(kind);
  }

  std::shared_ptr<VlcInstance> instance_;
  libvlc_media_player_t* player_;
  std::mutex handler_mutex_;
  std::function<void(MediaEvent)> handler_;
};

class VlcBackend final : public MediaBackend {
 public:
  explicit VlcBackend(std::shared_ptr<VlcInstance> instance) : instance_(std::move(instance)) {}

  std::unique_ptr<MediaPlayer> new_player() override {
    libvlc_media_player_t* player = libvlc_media_player_new(instance_->instance);
    if (!player) return nullptr;
    return std::make_unique<VlcPlayer>(instance_, player);
  }

 private:
  std::shared_ptr<VlcInstance> instance_;
};

}  // namespace

std::shared_ptr<MediaBackend> make_vlc_backend(const std::vector<std::string>& instance_args) {
  std::vector<const char*> argv;
  argv.reserve(instance_args.size());
  for (const auto& arg : instance_args) argv.push_back(arg.c_str());
  auto instance = std::make_shared<VlcInstance>();
  instance->instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
  if (!instance->instance) {
    log_error("libvlc could not be set up");
    return nullptr;
  }
  return std::make_shared<VlcBackend>(std::move(instance));
}

}  // namespace vorlent::playback
