// The audio player itself: its track, pause and resume, volume, rate and
// seeking, and its teardown. The end of a track and the monitor loop are in
// audio_player_end.cpp, the global hotkeys in audio_player_hotkeys.cpp, the
// one player of the process in audio_player_module.cpp.
#include "playback/audio_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/log.h"
#include "playback/audio_player_internal.h"
#include "playback/player_settings.h"
#include "service/bili_api.h"
#include "service/network_config.h"

namespace vorlent::playback {

namespace audio_internal {

// The clock is steady, so changes to the system time do not disturb intervals. Only differences
// between two values mean anything.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_for(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// If no thread can be started, the work is dropped with a log line and the caller goes on. The try
// covers starting the thread only; exceptions inside work do not arrive here.
void run_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "thread: " + e.what());
  }
}

}  // namespace audio_internal

using audio_internal::kTag;
using audio_internal::now_seconds;
using audio_internal::run_detached;
using audio_internal::sleep_for;

namespace {

// libvlc takes the volume as whole points; the nearest keeps 0.05 steps exact.
int volume_points(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

// Returns the table's own value rather than the argument, so small rounding differences vanish:
// 1.2504 gives 1.25, while 1.1 gives no value.
std::optional<double> known_rate(double rate) {
  for (double r : AudioPlayer::playback_rates())
    if (std::fabs(r - rate) < 0.001) return r;
  return std::nullopt;
}

// Matches two exact spellings. The first has priority wherever it stands in the headers, and other
// spellings such as "REFERER" end in the fallback. A header that is present but empty is returned
// as it is.
std::string header_of(const AudioHeaders& headers, const char* name, const char* lower,
                      const std::string& fallback) {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return fallback;
}

}  // namespace

// The order matters: increase_playback_rate and decrease_playback_rate step through neighbours and
// take index 3 as 1.0, so a new rate below 1.0 would shift that index.
const std::vector<double>& AudioPlayer::playback_rates() {
  static const std::vector<double> rates{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0};
  return rates;
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::shared_ptr<MediaBackend> backend,
                                                 std::weak_ptr<AudioPlayerParent> parent,
                                                 AudioSettings settings) {
  std::shared_ptr<AudioPlayer> p(new AudioPlayer(std::move(backend), std::move(parent), std::move(settings)));
  // init_vlc uses weak_from_this, which yields nothing until a shared_ptr owns the object, so it
  // cannot be called from the constructor.
  p->init_vlc();
  return p;
}

AudioPlayer::AudioPlayer(std::shared_ptr<MediaBackend> backend, std::weak_ptr<AudioPlayerParent> parent,
                         AudioSettings settings)
    : settings_(std::move(settings)), vlc_instance_(std::move(backend)), parent_(std::move(parent)) {
  try {
    volume_ = load_volume_config();
  } catch (...) {
    volume_ = 0.8;
  }
  // A stored rate that is no longer in the table is ignored and the default stays.
  if (auto stored = settings_.load_playback_rate())
    if (auto r = known_rate(*stored)) playback_rate_ = *r;
}

AudioPlayer::~AudioPlayer() {
  // The last owner may be one of libvlc's event threads, which must never
  // release a media player itself.
  if (vlc_player_ || vlc_instance_) {
    // Moving the members out leaves nothing for this thread to release. The lambda is mutable
    // because it resets its own captures, the player before its instance.
    run_detached([mp = std::move(vlc_player_), instance = std::move(vlc_instance_)]() mutable {
      mp.reset();
      instance.reset();
    });
  }
}

// On failure the object stays usable but has no player: vlc_player() returns null, and the methods
// below test for that before they act.
void AudioPlayer::init_vlc() {
  if (!vlc_instance_) {
    log_error(std::string(kTag) + "VLC模块不可用，无法初始化");
    return;
  }
  try {
    std::shared_ptr<MediaPlayer> mp(vlc_instance_->new_player());
    if (!mp) throw std::runtime_error("no media player");
    mp->set_volume(volume_points(volume_));
    // The player keeps the handler and this object keeps the player, so a strong pointer here
    // would form a cycle and neither would be freed.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    mp->set_event_handler([weak](MediaEvent e) {
      if (auto self = weak.lock()) self->on_media_event(e);
    });
    // The player becomes visible to other threads only after its volume and event handler are set.
    std::lock_guard lock(m_);
    vlc_player_ = std::move(mp);
  } catch (const std::exception& e) {
    log_error(std::string(kTag) + "初始化失败: " + e.what());
    std::lock_guard lock(m_);
    vlc_player_.reset();
    vlc_instance_.reset();
  }
}

// Returns a shared copy taken under m_. The methods here then call the player without holding the
// lock, and a cleanup() running meanwhile cannot free it under them.
std::shared_ptr<MediaPlayer> AudioPlayer::vlc_player() const {
  std::lock_guard lock(m_);
  return vlc_player_;
}

std::string AudioPlayer::current_title() const {
  std::lock_guard lock(m_);
  return current_title_;
}

std::shared_ptr<AudioPlayerParent> AudioPlayer::parent() const {
  std::lock_guard lock(m_);
  return parent_.lock();
}

// Takes the new parent only when the current one is gone and the new one is alive; set_parent
// replaces it regardless.
void AudioPlayer::adopt_parent(std::weak_ptr<AudioPlayerParent> parent) {
  std::lock_guard lock(m_);
  if (!parent_.lock() && parent.lock()) parent_ = std::move(parent);
}

void AudioPlayer::set_parent(std::weak_ptr<AudioPlayerParent> parent) {
  std::lock_guard lock(m_);
  parent_ = std::move(parent);
}

double AudioPlayer::playback_rate() const {
  std::lock_guard lock(m_);
  return playback_rate_;
}

// Replaces the current track. The track details are stored only once play() has succeeded, and
// false is returned for a missing player, a refused medium or an exception.
bool AudioPlayer::play_audio_stream(const std::string& audio_url, const std::string& title,
                                    const AudioHeaders& headers, double start_time,
                                    std::optional<std::int64_t> aid, std::optional<std::int64_t> cid,
                                    std::shared_ptr<service::BiliClient> client) {
  // play_mutex_ keeps starting, stopping and cleanup from overlapping. It is taken before m_;
  // taking the two in the opposite order elsewhere could deadlock.
  std::lock_guard op(play_mutex_);
  auto mp = vlc_player();
  if (!mp) return false;
  try {
    // A replaced track gets no progress report.
    if (is_playing_.load()) {
      mp->stop();
      is_playing_ = false;
      {
        std::lock_guard lock(m_);
        current_title_.clear();
      }
      sleep_for(0.05);
    }
    // The replaced track's end must not apply the mode to this one.
    claim_end(track_.load());
    // Each start gets a new number. Work begun for an earlier track compares its own number with
    // track_ and gives up when they differ.
    std::uint64_t track = ++track_;
    std::vector<std::string> options;
    if (!headers.empty()) {
      options.push_back("http-referrer=" +
                        header_of(headers, "Referer", "referer", service::host_url(service::Host::MainSite) + "/"));
      options.push_back("http-user-agent=" + header_of(headers, "User-Agent", "user-agent", "Mozilla/5.0"));
    }
    if (!mp->set_media(audio_url, options)) {
      log_warning(std::string(kTag) + "无法创建媒体: " + redact_url(audio_url));
      return false;
    }
    if (!mp->play()) {
      log_warning(std::string(kTag) + "播放失败: " + redact_url(audio_url));
      return false;
    }
    is_playing_ = true;
    double rate;
    {
      std::lock_guard lock(m_);
      current_title_ = title.empty() ? "未知音频" : title;
      current_url_ = audio_url;
      current_headers_ = headers;
      client_ = client;
      current_aid_ = aid;
      current_cid_ = cid;
      // Progress can only be reported with a client and both ids; 0 marks a track that lacks one
      // of them.
      last_report_time_ = (client && aid && cid) ? now_seconds() : 0;
      rate = playback_rate_;
    }
    if (std::fabs(rate - 1.0) > 0.001) mp->set_rate(static_cast<float>(rate));
    if (start_time > 0) {
      // The strong pointer keeps this object alive until the detached jump has finished.
      auto self = shared_from_this();
      run_detached([self, track, start_time] { self->jump_to_start(track, start_time); });
    }
    start_monitor();
    return true;
  } catch (const std::exception& e) {
    log_error(std::string(kTag) + "播放出错: " + e.what());
    return false;
  }
}

// Waits for playback to begin before seeking, testing up to 50 times at 0.1 s intervals, so for
// about five seconds. After that it gives up and the track simply plays from where it is.
void AudioPlayer::jump_to_start(std::uint64_t track, double start_time) {
  for (int i = 0; i < 50; ++i) {
    // A newer track has its own start.
    if (track_.load() != track) return;
    auto mp = vlc_player();
    if (!mp) return;
    if (mp->is_playing()) {
      sleep_for(0.2);
      // The track may have been replaced or the player dropped during the sleep, so both are
      // looked up again. A start of 12.5 seconds is set as 12500 ms.
      if (track_.load() != track) return;
      if (auto p = vlc_player()) p->set_time(static_cast<std::int64_t>(start_time * 1000));
      return;
    }
    sleep_for(0.1);
  }
}

// Stops the track and, if it was playing, sends its position first. The ids and the client are
// copied under m_ before the members are cleared.
void AudioPlayer::stop() {
  std::lock_guard op(play_mutex_);
  try {
    auto mp = vlc_player();
    std::shared_ptr<service::BiliClient> client;
    std::optional<std::int64_t> aid, cid;
    {
      std::lock_guard lock(m_);
      client = client_;
      aid = current_aid_;
      cid = current_cid_;
    }
    ++track_;  // the stopped track's end and start jump are no longer wanted
    if (mp && is_playing_.load() && client && aid && cid) {
      // Must be read before the player is stopped, while the position still belongs to this track.
      // A position of 0 or below is not reported, and fractions are cut: 61900 ms counts as 61
      // seconds.
      std::int64_t ms = mp->get_time();
      if (ms > 0) {
        std::int64_t seconds = ms / 1000;
        // Runs on its own thread so that a slow request does not hold play_mutex_. The captured
        // client outlives the reset of client_ below.
        run_detached([client, a = *aid, c = *cid, seconds] {
          try {
            client->report_video_progress(a, c, static_cast<double>(seconds));
          } catch (const std::exception& e) {
            log_warning(std::string(kTag) + "上报进度失败: " + e.what());
          }
        });
      }
    }
    if (mp) mp->stop();
    is_playing_ = false;
    std::lock_guard lock(m_);
    // The title, ids and client are cleared; current_url_ and current_headers_ keep their values.
    current_title_.clear();
    current_aid_.reset();
    current_cid_.reset();
    client_.reset();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "停止出错: " + e.what());
  }
}

// Does nothing unless a track is playing, so a repeated call sends no second message to the
// parent.
void AudioPlayer::pause() {
  try {
    auto mp = vlc_player();
    if (!mp || !is_playing_.load()) return;
    mp->set_pause(true);
    is_playing_ = false;
    auto p = parent();
    // No message goes out while the parent's _is_sync_triggered() holds, so a pause that arrived
    // through sync is not sent on again.
    if (p && !p->_is_sync_triggered()) p->send_sync_pause_audio();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "暂停出错: " + e.what());
  }
}

void AudioPlayer::resume() {
  try {
    auto mp = vlc_player();
    if (!mp || is_playing_.load()) return;
    mp->set_pause(false);
    is_playing_ = true;
    start_monitor();
    auto p = parent();
    if (p && !p->_is_sync_triggered()) p->send_sync_play_audio();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "继续播放出错: " + e.what());
  }
}

// Without a player there is no value, as distinct from false for paused.
std::optional<bool> AudioPlayer::toggle_play_pause() {
  if (!vlc_player()) return std::nullopt;
  try {
    if (is_playing_.load())
      pause();
    else
      resume();
    // pause and resume log their exceptions and do not pass them on, so the flag is read again to
    // tell what really happened.
    return is_playing_.load();
  } catch (...) {
    return false;
  }
}

// Works without a player too: the value is clamped, kept and saved. 1.7 becomes 1.0, which is 100
// points.
void AudioPlayer::set_volume(double volume) {
  double v = std::clamp(volume, 0.0, 1.0);
  if (auto mp = vlc_player()) mp->set_volume(volume_points(v));
  {
    std::lock_guard lock(m_);
    volume_ = v;
  }
  // A volume that cannot be saved still applies to this run, so the error is ignored.
  try {
    save_volume_config(v);
  } catch (...) {
  }
}

// The player's own value has priority and is copied to volume_, so 35 points are returned as 0.35.
// A throwing call leaves points at -1 and thus counts as no answer.
double AudioPlayer::get_volume() {
  auto mp = vlc_player();
  if (mp) {
    int points = -1;
    try {
      points = mp->get_volume();
    } catch (...) {
    }
    // Below 0: libvlc has no audio output yet; the stored volume stands.
    if (points >= 0) {
      std::lock_guard lock(m_);
      volume_ = points / 100.0;
      return volume_;
    }
  }
  std::lock_guard lock(m_);
  return volume_;
}

// The rate is stored and saved only after the player has accepted it, so a refused rate is not
// restored at the next start.
bool AudioPlayer::set_playback_rate(double rate) {
  auto mp = vlc_player();
  if (!mp) return false;
  auto known = known_rate(rate);
  if (!known) return false;
  try {
    if (!mp->set_rate(static_cast<float>(*known))) return false;
  } catch (...) {
    return false;
  }
  {
    std::lock_guard lock(m_);
    playback_rate_ = *known;
  }
  settings_.save_playback_rate(*known);
  return true;
}

double AudioPlayer::increase_playback_rate() {
  const auto& rates = playback_rates();
  double current = playback_rate();
  size_t i = 3;  // 1.0
  for (size_t k = 0; k < rates.size(); ++k)
    if (std::fabs(rates[k] - current) < 0.001) i = k;
  // At the fastest rate the index stops at the last entry, so 4.0 stays 4.0. A current rate that
  // is not in the table counts as 1.0 and leads to 1.25.
  double next = rates[std::min(i + 1, rates.size() - 1)];
  set_playback_rate(next);
  return next;
}

double AudioPlayer::decrease_playback_rate() {
  const auto& rates = playback_rates();
  double current = playback_rate();
  size_t i = 3;
  for (size_t k = 0; k < rates.size(); ++k)
    if (std::fabs(rates[k] - current) < 0.001) i = k;
  // i is unsigned, so 0 is tested before subtracting; otherwise it would wrap to a huge index.
  // 0.25 stays 0.25.
  double next = rates[i == 0 ? 0 : i - 1];
  set_playback_rate(next);
  return next;
}

bool AudioPlayer::reset_playback_rate() { return set_playback_rate(1.0); }

void AudioPlayer::seek_forward(int seconds) {
  try {
    auto mp = vlc_player();
    if (!mp || !is_playing_.load()) return;
    // A negative time is taken as 0, so ten seconds forward from -1 gives 10000 ms. The product is
    // computed in 64 bits, as seconds * 1000 could overflow an int.
    std::int64_t target = std::max<std::int64_t>(mp->get_time(), 0) + std::int64_t{seconds} * 1000;
    mp->set_time(target);
    if (auto p = parent()) p->send_sync_seek_audio(target);
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "快进出错: " + e.what());
  }
}

void AudioPlayer::seek_backward(int seconds) {
  try {
    auto mp = vlc_player();
    if (!mp || !is_playing_.load()) return;
    // Clamped after subtracting: ten seconds back from 4000 ms would be -6000 and becomes 0.
    std::int64_t target = std::max<std::int64_t>(mp->get_time() - std::int64_t{seconds} * 1000, 0);
    mp->set_time(target);
    if (auto p = parent()) p->send_sync_seek_audio(target);
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "快退出错: " + e.what());
  }
}

void AudioPlayer::set_playback_mode(const std::string& mode) {
  // An unknown mode is ignored and the previous one stays in force.
  if (mode != "default" && mode != "single_loop" && mode != "sequential") return;
  std::lock_guard lock(m_);
  playback_mode_ = mode;
}

std::string AudioPlayer::playback_mode() const {
  std::lock_guard lock(m_);
  return playback_mode_;
}

void AudioPlayer::set_next_track_callback(std::function<void()> callback) {
  std::lock_guard lock(m_);
  next_track_callback_ = std::move(callback);
}

// Waits for a running play or stop, then takes the player, instance and hotkey manager out of the
// object under m_ and shuts them down after the lock is released. A second call finds nothing left
// and has no further effect.
void AudioPlayer::cleanup() {
  std::lock_guard op(play_mutex_);
  is_playing_ = false;
  // Makes a pending jump_to_start give up at its next check.
  ++track_;
  std::shared_ptr<AudioHotkeyManager> manager;
  std::shared_ptr<MediaPlayer> mp;
  std::shared_ptr<MediaBackend> instance;
  {
    std::lock_guard lock(m_);
    // The manager is asked to stop only if the hotkeys were enabled, but the reference to it is
    // dropped either way.
    if (global_hotkeys_enabled_) manager = hotkey_manager_;
    hotkey_manager_.reset();
    global_hotkeys_enabled_ = false;
    // Dropped before release, so the monitor and later calls find no player.
    mp = std::move(vlc_player_);
    instance = std::move(vlc_instance_);
    vlc_player_.reset();
    vlc_instance_.reset();
    current_title_.clear();
    current_url_.clear();
    current_headers_.clear();
    current_aid_.reset();
    current_cid_.reset();
    client_.reset();
  }
  try {
    if (manager) manager->request_stop();
  } catch (...) {
  }
  try {
    if (mp) {
      // The empty handler is set before the stop, so events caused by stopping no longer reach
      // on_media_event.
      mp->set_event_handler([](MediaEvent) {});
      mp->stop();
    }
  } catch (...) {
  }
  // The player goes before the instance it was made from.
  if (mp || instance) {
    // Releasing happens on a separate thread, as in the destructor, since cleanup() might itself
    // be called from one of libvlc's event threads.
    run_detached([mp = std::move(mp), instance = std::move(instance)]() mutable {
      mp.reset();
      instance.reset();
    });
  }
}

}  // namespace vorlent::playback
