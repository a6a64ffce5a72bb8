#include "playback/audio_player.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/file_store.h"
#include "common/json_limits.h"
#include "common/log.h"
#include "platform/app_paths.h"
#include "playback/player_settings.h"
#include "service/bili_api.h"
#include "service/network_config.h"

namespace vorlent::playback {

namespace {

constexpr const char* kTag = "[音频播放器] ";

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_for(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void run_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "thread: " + e.what());
  }
}

// libvlc takes the volume as whole points; the nearest keeps 0.05 steps exact.
int volume_points(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

std::optional<double> known_rate(double rate) {
  for (double r : AudioPlayer::playback_rates())
    if (std::fabs(r - rate) < 0.001) return r;
  return std::nullopt;
}

std::string header_of(const AudioHeaders& headers, const char* name, const char* lower,
                      const std::string& fallback) {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return fallback;
}

std::mutex g_hotkeys_mutex;
std::function<std::shared_ptr<AudioHotkeyManager>()> g_hotkeys_accessor;

}  // namespace

// ---------------------------------------------------------------- settings

AudioSettings::AudioSettings() : file_(platform::home_dir() / "vorlent_config.json") {}

std::optional<double> AudioSettings::load_playback_rate() const {
  FileRead r = read_whole_file(file_);
  if (r.status != ReadStatus::Ok) return std::nullopt;
  auto doc = parse_json_bounded<nlohmann::json>(r.content);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("audio_playback_rate");
  if (it == doc.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool AudioSettings::save_playback_rate(double rate) const {
  if (!std::isfinite(rate)) return false;
  std::lock_guard lock(file_lock(file_));
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  FileRead r = read_whole_file(file_);
  if (r.status == ReadStatus::Unreadable) return false;
  if (r.status == ReadStatus::Ok) {
    doc = parse_json_bounded<nlohmann::ordered_json>(r.content);
    // Never replace a file we could not read: its other members would go.
    if (!doc.is_object()) return false;
  }
  doc["audio_playback_rate"] = rate;
  return write_file_atomically(
      file_, doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), 0600);
}

void set_global_hotkey_manager_accessor(std::function<std::shared_ptr<AudioHotkeyManager>()> accessor) {
  std::lock_guard lock(g_hotkeys_mutex);
  g_hotkeys_accessor = std::move(accessor);
}

// ---------------------------------------------------------------- player

const std::vector<double>& AudioPlayer::playback_rates() {
  static const std::vector<double> rates{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0};
  return rates;
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::shared_ptr<MediaBackend> backend,
                                                 std::weak_ptr<AudioPlayerParent> parent,
                                                 AudioSettings settings) {
  std::shared_ptr<AudioPlayer> p(new AudioPlayer(std::move(backend), std::move(parent), std::move(settings)));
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
  if (auto stored = settings_.load_playback_rate())
    if (auto r = known_rate(*stored)) playback_rate_ = *r;
}

AudioPlayer::~AudioPlayer() {
  // The last owner may be one of libvlc's event threads, which must never
  // release a media player itself.
  if (vlc_player_ || vlc_instance_) {
    run_detached([mp = std::move(vlc_player_), instance = std::move(vlc_instance_)]() mutable {
      mp.reset();
      instance.reset();
    });
  }
}

void AudioPlayer::init_vlc() {
  if (!vlc_instance_) {
    log_error(std::string(kTag) + "VLC模块不可用，无法初始化");
    return;
  }
  try {
    std::shared_ptr<MediaPlayer> mp(vlc_instance_->new_player());
    if (!mp) throw std::runtime_error("no media player");
    mp->set_volume(volume_points(volume_));
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    mp->set_event_handler([weak](MediaEvent e) {
      if (auto self = weak.lock()) self->on_media_event(e);
    });
    std::lock_guard lock(m_);
    vlc_player_ = std::move(mp);
  } catch (const std::exception& e) {
    log_error(std::string(kTag) + "初始化失败: " + e.what());
    std::lock_guard lock(m_);
    vlc_player_.reset();
    vlc_instance_.reset();
  }
}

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

bool AudioPlayer::play_audio_stream(const std::string& audio_url, const std::string& title,
                                    const AudioHeaders& headers, double start_time,
                                    std::optional<std::int64_t> aid, std::optional<std::int64_t> cid,
                                    std::shared_ptr<service::BiliClient> client) {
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
      last_report_time_ = (client && aid && cid) ? now_seconds() : 0;
      rate = playback_rate_;
    }
    if (std::fabs(rate - 1.0) > 0.001) mp->set_rate(static_cast<float>(rate));
    if (start_time > 0) {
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

void AudioPlayer::jump_to_start(std::uint64_t track, double start_time) {
  for (int i = 0; i < 50; ++i) {
    // A newer track has its own start.
    if (track_.load() != track) return;
    auto mp = vlc_player();
    if (!mp) return;
    if (mp->is_playing()) {
      sleep_for(0.2);
      if (track_.load() != track) return;
      if (auto p = vlc_player()) p->set_time(static_cast<std::int64_t>(start_time * 1000));
      return;
    }
    sleep_for(0.1);
  }
}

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
      std::int64_t ms = mp->get_time();
      if (ms > 0) {
        std::int64_t seconds = ms / 1000;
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
    current_title_.clear();
    current_aid_.reset();
    current_cid_.reset();
    client_.reset();
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "停止出错: " + e.what());
  }
}

void AudioPlayer::pause() {
  try {
    auto mp = vlc_player();
    if (!mp || !is_playing_.load()) return;
    mp->set_pause(true);
    is_playing_ = false;
    auto p = parent();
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

std::optional<bool> AudioPlayer::toggle_play_pause() {
  if (!vlc_player()) return std::nullopt;
  try {
    if (is_playing_.load())
      pause();
    else
      resume();
    return is_playing_.load();
  } catch (...) {
    return false;
  }
}

void AudioPlayer::set_volume(double volume) {
  double v = std::clamp(volume, 0.0, 1.0);
  if (auto mp = vlc_player()) mp->set_volume(volume_points(v));
  {
    std::lock_guard lock(m_);
    volume_ = v;
  }
  try {
    save_volume_config(v);
  } catch (...) {
  }
}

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
  double next = rates[i == 0 ? 0 : i - 1];
  set_playback_rate(next);
  return next;
}

bool AudioPlayer::reset_playback_rate() { return set_playback_rate(1.0); }

void AudioPlayer::seek_forward(int seconds) {
  try {
    auto mp = vlc_player();
    if (!mp || !is_playing_.load()) return;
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
    std::int64_t target = std::max<std::int64_t>(mp->get_time() - std::int64_t{seconds} * 1000, 0);
    mp->set_time(target);
    if (auto p = parent()) p->send_sync_seek_audio(target);
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "快退出错: " + e.what());
  }
}

bool AudioPlayer::enable_global_hotkeys(std::function<void()> previous_callback,
                                        std::function<void()> next_callback) {
  try {
    {
      std::lock_guard lock(m_);
      if (global_hotkeys_enabled_) return true;
    }
    std::function<std::shared_ptr<AudioHotkeyManager>()> accessor;
    {
      std::lock_guard lock(g_hotkeys_mutex);
      accessor = g_hotkeys_accessor;
    }
    auto manager = accessor ? accessor() : nullptr;
    if (!manager) return false;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    auto on_self = [weak](auto action) {
      return [weak, action] {
        if (auto self = weak.lock()) action(*self);
      };
    };
    if (previous_callback) manager->register_callback("previous_video", previous_callback);
    if (next_callback) manager->register_callback("next_video", next_callback);
    manager->register_callback("audio_seek_forward", on_self([](AudioPlayer& p) { p.seek_forward(); }));
    manager->register_callback("audio_seek_backward", on_self([](AudioPlayer& p) { p.seek_backward(); }));
    manager->register_callback("audio_volume_up",
                               on_self([](AudioPlayer& p) { p.set_volume(std::min(p.get_volume() + 0.05, 1.0)); }));
    manager->register_callback("audio_volume_down",
                               on_self([](AudioPlayer& p) { p.set_volume(std::max(p.get_volume() - 0.05, 0.0)); }));
    manager->register_callback("audio_toggle_playback", on_self([](AudioPlayer& p) { p.toggle_play_pause(); }));
    manager->register_callback("audio_increase_rate", on_self([](AudioPlayer& p) { p.increase_playback_rate(); }));
    manager->register_callback("audio_decrease_rate", on_self([](AudioPlayer& p) { p.decrease_playback_rate(); }));
    manager->register_callback("audio_reset_rate", on_self([](AudioPlayer& p) { p.reset_playback_rate(); }));
    if (!manager->start_hotkeys()) return false;
    std::lock_guard lock(m_);
    hotkey_manager_ = manager;
    global_hotkeys_enabled_ = true;
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "全局快捷键出错: " + e.what());
    return false;
  }
}

bool AudioPlayer::is_global_hotkeys_enabled() const {
  std::lock_guard lock(m_);
  return global_hotkeys_enabled_;
}

void AudioPlayer::set_playback_mode(const std::string& mode) {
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

// Runs on libvlc's event thread: flags only, and any further work goes to a
// thread of its own (stop or release from here would deadlock libvlc).
void AudioPlayer::on_media_event(MediaEvent event) {
  std::uint64_t track = track_.load();
  switch (event) {
    case MediaEvent::EndReached:
      is_playing_ = false;
      if (claim_end(track)) {
        auto self = shared_from_this();
        run_detached([self, track] { self->handle_end(track); });
      }
      break;
    case MediaEvent::EncounteredError:
      // A failed track ends too, but its mode is not applied.
      is_playing_ = false;
      claim_end(track);
      break;
    case MediaEvent::Stopped:
      is_playing_ = false;
      break;
    default:
      break;
  }
}

bool AudioPlayer::claim_end(std::uint64_t track) {
  std::uint64_t seen = end_claimed_.load();
  while (seen < track) {
    if (end_claimed_.compare_exchange_weak(seen, track)) return true;
  }
  return false;
}

void AudioPlayer::handle_end(std::uint64_t track) {
  if (track_.load() != track) return;
  is_playing_ = false;
  std::string mode, url, title;
  AudioHeaders headers;
  std::function<void()> next;
  {
    std::lock_guard lock(m_);
    mode = playback_mode_;
    url = current_url_;
    title = current_title_;
    headers = current_headers_;
    next = next_track_callback_;
    if (mode != "single_loop") current_title_.clear();
  }
  if (mode == "single_loop") {
    if (url.empty() || headers.empty()) return;
    auto self = shared_from_this();
    run_detached([self, track, url, title, headers] {
      sleep_for(0.1);
      // Replaced or stopped meanwhile: nothing to replay.
      if (self->track_.load() != track) return;
      self->play_audio_stream(url, title, headers, 0);
    });
  } else if (mode == "sequential") {
    if (next) run_detached(next);
  }
}

void AudioPlayer::start_monitor() {
  if (monitor_running_.exchange(true)) return;
  auto self = shared_from_this();
  try {
    std::thread([self] {
#ifdef __linux__
      pthread_setname_np(pthread_self(), "AudioStatusMoni");
#endif
      self->monitor_loop();
    }).detach();
  } catch (...) {
    monitor_running_ = false;
  }
}

void AudioPlayer::monitor_loop() {
  sleep_for(0.5);
  try {
    for (;;) {
      auto mp = vlc_player();
      if (!mp || !is_playing_.load()) break;
      std::uint64_t track = track_.load();
      MediaState state = mp->get_state();
      if (state == MediaState::Ended) {
        is_playing_ = false;
        if (claim_end(track)) {
          auto self = shared_from_this();
          run_detached([self, track] { self->handle_end(track); });
        }
        break;
      }
      if (state == MediaState::Stopped || state == MediaState::Paused) {
        is_playing_ = false;
        std::lock_guard lock(m_);
        current_title_.clear();
        break;
      }
      std::shared_ptr<service::BiliClient> client;
      std::optional<std::int64_t> aid, cid;
      double last = 0;
      {
        std::lock_guard lock(m_);
        client = client_;
        aid = current_aid_;
        cid = current_cid_;
        last = last_report_time_;
      }
      if (client && aid && cid && now_seconds() - last >= report_interval_.load()) {
        try {
          std::int64_t ms = mp->get_time();
          if (ms > 0) {
            client->report_video_progress(*aid, *cid, static_cast<double>(ms / 1000));
            std::lock_guard lock(m_);
            if (track_.load() == track) last_report_time_ = now_seconds();
          }
        } catch (const std::exception& e) {
          log_warning(std::string(kTag) + "上报进度失败: " + e.what());
        }
      }
      sleep_for(0.5);
    }
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "状态监控出错: " + e.what());
  }
  monitor_running_ = false;
  // A resume that came while this loop was ending needs a monitor again.
  if (is_playing_.load() && vlc_player()) start_monitor();
}

void AudioPlayer::cleanup() {
  std::lock_guard op(play_mutex_);
  is_playing_ = false;
  ++track_;
  std::shared_ptr<AudioHotkeyManager> manager;
  std::shared_ptr<MediaPlayer> mp;
  std::shared_ptr<MediaBackend> instance;
  {
    std::lock_guard lock(m_);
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
      mp->set_event_handler([](MediaEvent) {});
      mp->stop();
    }
  } catch (...) {
  }
  // The player goes before the instance it was made from.
  if (mp || instance) {
    run_detached([mp = std::move(mp), instance = std::move(instance)]() mutable {
      mp.reset();
      instance.reset();
    });
  }
}

// ---------------------------------------------------------------- module

namespace {

std::mutex g_player_mutex;
std::shared_ptr<AudioPlayer> g_player;
std::function<std::shared_ptr<MediaBackend>()> g_backend_factory;

std::shared_ptr<MediaBackend> make_backend() {
  std::function<std::shared_ptr<MediaBackend>()> factory;
  {
    std::lock_guard lock(g_player_mutex);
    factory = g_backend_factory;
  }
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

void set_audio_backend_factory(std::function<std::shared_ptr<MediaBackend>()> factory) {
  std::lock_guard lock(g_player_mutex);
  g_backend_factory = std::move(factory);
}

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
  made->cleanup();
  return g_player;
}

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

bool is_audio_global_hotkeys_enabled() { return get_audio_player()->is_global_hotkeys_enabled(); }

void set_audio_playback_mode(const std::string& mode) { get_audio_player()->set_playback_mode(mode); }

void set_audio_next_track_callback(std::function<void()> callback) {
  get_audio_player()->set_next_track_callback(std::move(callback));
}

void cleanup_audio_player() {
  std::shared_ptr<AudioPlayer> player;
  {
    std::lock_guard lock(g_player_mutex);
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
        return player->toggle_play_pause().has_value();
    }
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "按键出错: " + e.what());
  }
  return false;
}

}  // namespace vorlent::playback
