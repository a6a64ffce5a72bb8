// The one audio player of the process and the calls that reach it.
#include "playback/audio_player.h"

#include <mutex>

#include "common/log.h"
#include "playback/audio_player_internal.h"

namespace vorlent::playback {

using audio_internal::kTag;

namespace {

// Guards the player and the factory. It is not recursive, so make_backend, which takes it, must
// run while the caller does not hold it.
std::mutex g_player_mutex;
std::shared_ptr<AudioPlayer> g_player;
std::function<std::shared_ptr<MediaBackend>()> g_backend_factory;

std::shared_ptr<MediaBackend> make_backend() {
  std::function<std::shared_ptr<MediaBackend>()> factory;
  {
    std::lock_guard lock(g_player_mutex);
    factory = g_backend_factory;
  }
  // The factory runs as a copy with the lock released, so it may itself call functions that take
  // the lock.
  if (factory) return factory();
  // The player is made with the main window; libvlc waits for the first track.
  return make_vlc_backend_on_first_use(audio_instance_args());
}

}  // namespace

std::vector<std::string> audio_instance_args() {
#ifdef _WIN32
  return {"--no-video",          "--aout=directsound", "--network-caching=2000",
          "--live-caching=2000", "--file-caching=2000", "--no-video-title-show",
          "--quiet",             "--audio-resampler=soxr", "--audio-time-stretch",
          "--directx-audio-float32"};
#else
  return {"--no-video", "--network-caching=2000", "--audio-resampler=soxr"};
#endif
}

// Works only on a player made afterwards; one that exists keeps its backend until
// cleanup_audio_player drops it and the next call makes another.
void set_audio_backend_factory(std::function<std::shared_ptr<MediaBackend>()> factory) {
  std::lock_guard lock(g_player_mutex);
  g_backend_factory = std::move(factory);
}

// Makes the player on first use. The lock is dropped while it is built, so two threads can both
// find none and both build one; the second check then decides which is kept.
std::shared_ptr<AudioPlayer> get_audio_player(std::weak_ptr<AudioPlayerParent> parent) {
  {
    std::lock_guard lock(g_player_mutex);
    if (g_player) {
      g_player->adopt_parent(parent);
      return g_player;
    }
  }
  // libvlc is loaded outside the lock; a racing first call keeps the winner.
  auto made = AudioPlayer::create(make_backend(), parent);
  std::lock_guard lock(g_player_mutex);
  if (!g_player) {
    g_player = made;
    return g_player;
  }
  g_player->adopt_parent(parent);
  // The losing player was never handed out, so it can be torn down here.
  made->cleanup();
  return g_player;
}

// Replaces the parent even when one is set, unlike get_audio_player, which only fills an empty
// place.
void set_audio_player_parent(std::weak_ptr<AudioPlayerParent> parent) {
  get_audio_player()->set_parent(std::move(parent));
}

bool play_audio_stream(const std::string& audio_url, const std::string& title, const AudioHeaders& headers,
                       double start_time, std::optional<std::int64_t> aid, std::optional<std::int64_t> cid,
                       std::shared_ptr<service::BiliClient> client) {
  return get_audio_player()->play_audio_stream(audio_url, title, headers, start_time, aid, cid,
                                               std::move(client));
}

void seek_audio_forward(int seconds) { get_audio_player()->seek_forward(seconds); }
void seek_audio_backward(int seconds) { get_audio_player()->seek_backward(seconds); }

bool enable_audio_global_hotkeys(std::function<void()> previous_callback, std::function<void()> next_callback) {
  return get_audio_player()->enable_global_hotkeys(std::move(previous_callback), std::move(next_callback));
}

// Even this question makes the player when there is none.
bool is_audio_global_hotkeys_enabled() { return get_audio_player()->is_global_hotkeys_enabled(); }

void set_audio_playback_mode(const std::string& mode) { get_audio_player()->set_playback_mode(mode); }

void set_audio_next_track_callback(std::function<void()> callback) {
  get_audio_player()->set_next_track_callback(std::move(callback));
}

void cleanup_audio_player() {
  std::shared_ptr<AudioPlayer> player;
  {
    std::lock_guard lock(g_player_mutex);
    // Taken out under the lock and cleaned up after it, so other callers do not wait for the
    // teardown. Those still holding the pointer keep the object alive, while a later
    // get_audio_player makes a new one.
    player = std::move(g_player);
    g_player.reset();
  }
  if (player) player->cleanup();
}

bool handle_audio_list_key(AudioListKey key) {
  try {
    auto player = get_audio_player();
    if (!player->vlc_player()) return false;
    switch (key) {
      case AudioListKey::SeekBackward:
        player->seek_backward(5);
        return true;
      case AudioListKey::SeekForward:
        player->seek_forward(5);
        return true;
      case AudioListKey::TogglePlayPause:
        // The flag inside is the new playing state; a pause gives a false value that still counts
        // as handled.
        return player->toggle_play_pause().has_value();
    }
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "按键出错: " + e.what());
  }
  return false;
}

}  // namespace vorlent::playback
