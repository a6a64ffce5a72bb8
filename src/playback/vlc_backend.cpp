// The real libvlc behind the media seam.
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "common/log.h"
#include "platform/library_messages.h"
#include "playback/media_backend.h"
#include "playback/vlc_plugin_cache.h"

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

// One diagnostic line, with the command that helps, when libvlc's plugin
// cache is missing (each first playback then loads every plugin). Said with
// the first instance: libvlc is opened only for it.
void warn_of_a_missing_plugin_cache() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::string warning = vlc_plugin_cache_warning();
      if (!warning.empty()) log_warning(warning);
    } catch (const std::exception& e) {
      log_debug(std::string("libvlc plugin cache not checked: ") + e.what());
    }
  });
}

// The libvlc instance, made at most once: at once, or on the first need of
// one of its players. Kept alive for as long as any of its players lives.
class VlcInstance {
 public:
  explicit VlcInstance(std::vector<std::string> args) : args_(std::move(args)) {}
  ~VlcInstance() {
    if (instance_) libvlc_release(instance_);
  }

  // nullptr when libvlc could not be set up; it is not tried again.
  libvlc_instance_t* get() {
    std::lock_guard lock(mutex_);
    if (!tried_) {
      tried_ = true;
      std::vector<const char*> argv;
      argv.reserve(args_.size());
      for (const auto& arg : args_) argv.push_back(arg.c_str());
      warn_of_a_missing_plugin_cache();
      platform::quiet_sound_library();
      instance_ = libvlc_new(static_cast<int>(argv.size()), argv.data());
      if (!instance_) log_error("libvlc could not be set up");
      platform::route_vlc_log(instance_);
    }
    return instance_;
  }

 private:
  const std::vector<std::string> args_;
  std::mutex mutex_;
  bool tried_ = false;
  libvlc_instance_t* instance_ = nullptr;
};

// A libvlc media player, made (with its instance, on first use) when a
// stream is first set or played. What is set before that is kept and given
// to it then; what is read before that is what a fresh player answers.
class VlcPlayer final : public MediaPlayer {
 public:
  explicit VlcPlayer(std::shared_ptr<VlcInstance> instance) : instance_(std::move(instance)) {}

  ~VlcPlayer() override {
    libvlc_media_player_t* player = player_.load();
    if (!player) return;
    auto* events = libvlc_media_player_event_manager(player);
    for (auto type : kEvents) libvlc_event_detach(events, type, &VlcPlayer::on_event, this);
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
  }

  // False when libvlc or the player could not be made.
  bool make() { return made() != nullptr; }

  bool set_media(const std::string& url, const std::vector<std::string>& options) override {
    if (!is_playable_url(url)) {
      log_warning("refused a stream that is neither http nor https");
      return false;
    }
    libvlc_media_player_t* player = made();
    if (!player) return false;
    libvlc_media_t* media = libvlc_media_new_location(instance_->get(), url.c_str());
    if (!media) return false;
    for (const auto& option : options) libvlc_media_add_option(media, option.c_str());
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);  // the player holds its own reference
    return true;
  }

  void set_xwindow(std::uint32_t xid) override {
    if (auto* p = or_keep([&] { pending_.xwindow = xid; })) libvlc_media_player_set_xwindow(p, xid);
  }
  void set_key_input(bool on) override {
    if (auto* p = or_keep([&] { pending_.key_input = on; })) libvlc_video_set_key_input(p, on ? 1 : 0);
  }
  void set_mouse_input(bool on) override {
    if (auto* p = or_keep([&] { pending_.mouse_input = on; }))
      libvlc_video_set_mouse_input(p, on ? 1 : 0);
  }

  bool play() override {
    libvlc_media_player_t* player = made();
    return player && libvlc_media_player_play(player) == 0;
  }
  void set_pause(bool pause) override {
    if (auto* p = player_.load()) libvlc_media_player_set_pause(p, pause ? 1 : 0);
  }
  void stop() override {
    if (auto* p = player_.load()) libvlc_media_player_stop(p);
  }

  std::int64_t get_time() override {
    auto* p = player_.load();
    return p ? libvlc_media_player_get_time(p) : -1;
  }
  void set_time(std::int64_t ms) override {
    if (auto* p = player_.load()) libvlc_media_player_set_time(p, ms);
  }
  std::int64_t get_length() override {
    auto* p = player_.load();
    return p ? libvlc_media_player_get_length(p) : -1;
  }
  float get_rate() override {
    if (auto* p = player_.load()) return libvlc_media_player_get_rate(p);
    std::lock_guard lock(make_mutex_);
    if (auto* p = player_.load()) return libvlc_media_player_get_rate(p);
    return pending_.rate.value_or(1.0f);
  }
  bool set_rate(float rate) override {
    if (!(rate > 0)) return false;  // libvlc plays forwards only
    if (auto* p = or_keep([&] { pending_.rate = rate; }))
      return libvlc_media_player_set_rate(p, rate) == 0;
    return true;
  }
  int get_volume() override {
    // Before the player there is no audio output, and libvlc answers -1.
    auto* p = player_.load();
    return p ? libvlc_audio_get_volume(p) : -1;
  }
  bool set_volume(int volume) override {
    if (volume < 0) return false;
    if (auto* p = or_keep([&] { pending_.volume = volume; }))
      return libvlc_audio_set_volume(p, volume) == 0;
    return true;
  }
  MediaState get_state() override {
    auto* p = player_.load();
    return p ? state_of(libvlc_media_player_get_state(p)) : MediaState::NothingSpecial;
  }
  bool is_playing() override {
    auto* p = player_.load();
    return p && libvlc_media_player_is_playing(p) != 0;
  }
  bool has_video_output() override {
    auto* p = player_.load();
    return p && libvlc_media_player_has_vout(p) > 0;
  }

  void set_event_handler(std::function<void(MediaEvent)> handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

 private:
  static constexpr libvlc_event_type_t kEvents[] = {
      libvlc_MediaPlayerOpening, libvlc_MediaPlayerPlaying,    libvlc_MediaPlayerPaused,
      libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError};

  // Settings given before the player existed.
  struct Pending {
    std::optional<std::uint32_t> xwindow;
    std::optional<bool> key_input, mouse_input;
    std::optional<int> volume;
    std::optional<float> rate;
  };

  // The player, made now if need be; nullptr when it cannot be.
  libvlc_media_player_t* made() {
    if (auto* p = player_.load()) return p;
    std::lock_guard lock(make_mutex_);
    if (auto* p = player_.load()) return p;
    if (failed_) return nullptr;
    libvlc_instance_t* instance = instance_->get();
    libvlc_media_player_t* p = instance ? libvlc_media_player_new(instance) : nullptr;
    if (!p) {
      failed_ = true;
      return nullptr;
    }
    auto* events = libvlc_media_player_event_manager(p);
    for (auto type : kEvents) libvlc_event_attach(events, type, &VlcPlayer::on_event, this);
    if (pending_.xwindow) libvlc_media_player_set_xwindow(p, *pending_.xwindow);
    if (pending_.key_input) libvlc_video_set_key_input(p, *pending_.key_input ? 1 : 0);
    if (pending_.mouse_input) libvlc_video_set_mouse_input(p, *pending_.mouse_input ? 1 : 0);
    if (pending_.volume) libvlc_audio_set_volume(p, *pending_.volume);
    if (pending_.rate) libvlc_media_player_set_rate(p, *pending_.rate);
    player_.store(p);
    return p;
  }

  // The player when it exists; otherwise `keep` records the setting for it
  // (under the lock that making it takes, so that nothing set is lost).
  template <class Keep>
  libvlc_media_player_t* or_keep(Keep keep) {
    if (auto* p = player_.load()) return p;
    std::lock_guard lock(make_mutex_);
    if (auto* p = player_.load()) return p;
    keep();
    return nullptr;
  }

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
  std::atomic<libvlc_media_player_t*> player_{nullptr};
  std::mutex make_mutex_;  // guards making the player, failed_ and pending_
  bool failed_ = false;
  Pending pending_;
  std::mutex handler_mutex_;
  std::function<void(MediaEvent)> handler_;
};

class VlcBackend final : public MediaBackend {
 public:
  VlcBackend(std::shared_ptr<VlcInstance> instance, bool on_first_use)
      : instance_(std::move(instance)), on_first_use_(on_first_use) {}

  std::unique_ptr<MediaPlayer> new_player() override {
    auto player = std::make_unique<VlcPlayer>(instance_);
    if (!on_first_use_ && !player->make()) return nullptr;
    return player;
  }

 private:
  std::shared_ptr<VlcInstance> instance_;
  bool on_first_use_;
};

}  // namespace

std::shared_ptr<MediaBackend> make_vlc_backend(const std::vector<std::string>& instance_args) {
  auto instance = std::make_shared<VlcInstance>(instance_args);
  if (!instance->get()) return nullptr;
  return std::make_shared<VlcBackend>(std::move(instance), false);
}

std::shared_ptr<MediaBackend> make_vlc_backend_on_first_use(std::vector<std::string> instance_args) {
  return std::make_shared<VlcBackend>(std::make_shared<VlcInstance>(std::move(instance_args)), true);
}

}  // namespace vorlent::playback
