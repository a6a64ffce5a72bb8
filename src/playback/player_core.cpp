/*
 * Drives a video player, and optionally a second player for separate audio, through loading,
 * control and release. Players come in through attach, load opens and starts them, and a monitor
 * thread then polls the position, feeds the danmaku reader and reports progress. Three threads
 * meet here: the caller's, libvlc's event thread and the monitor. Work meant for the interface
 * goes through the post_to_gui hook from the latter two. Once closing_ is set the user controls do
 * nothing, and release joins the monitor before it drops the players.
 */
#include "playback/player_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "common/log.h"
#include "playback/player_settings.h"
#include "playback/player_time.h"

namespace vorlent::playback {

namespace {

// A header that is present but empty is returned as it is; the fallback serves only when neither
// spelling exists.
std::string header_or(const StreamHeaders& headers, const char* name, const char* lower,
                      const char* fallback) {
  if (auto it = headers.find(name); it != headers.end()) return it->second;
  if (auto it = headers.find(lower); it != headers.end()) return it->second;
  return fallback;
}

// Rounds because 0.29 * 100 comes out just under 29 in binary and a plain cast would give 28.
int volume_percent(double volume) { return static_cast<int>(std::lround(volume * 100)); }

double wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Without any headers no options are set at all, not even the fallbacks. One header is enough to
// send both options, the other one filled from its fallback.
std::vector<std::string> stream_media_options(const StreamHeaders& headers) {
  if (headers.empty()) return {};
  return {"http-referrer=" + header_or(headers, "Referer", "referer", "https://www.bilibili.com/"),
          "http-user-agent=" + header_or(headers, "User-Agent", "user-agent", "Mozilla/5.0")};
}

// The tolerance absorbs the float-to-double difference of a rate read back from the player. A rate
// outside the table counts as 1.0, so the next step starts from there.
int rate_index(double rate) {
  constexpr int count = sizeof(kPlaybackRates) / sizeof(kPlaybackRates[0]);
  for (int i = 0; i < count; ++i)
    if (std::fabs(kPlaybackRates[i] - rate) < 0.01) return i;
  return 3;  // 1.0
}

// Blank input returns the default result and is not a format error. The end itself is allowed:
// with a length of 60000 ms, 60000 jumps and 60001 is out of range.
TimeJumpCheck check_time_jump(const std::string& entry, std::int64_t length_ms) {
  auto first = entry.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto target = parse_time_string(entry);
  if (!target) return {TimeJumpCheck::Kind::FormatError, 0};
  if (*target > length_ms) return {TimeJumpCheck::Kind::OutOfRange, *target};
  return {TimeJumpCheck::Kind::Jump, *target};
}

PlayerCore::PlayerCore(PlayerCoreOptions options, PlayerCoreHooks hooks)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      volume_(options_.volume),
      playback_rate_(options_.playback_rate) {
  if (!hooks_.now) hooks_.now = wall_clock;
  if (!hooks_.save_volume) hooks_.save_volume = save_volume_config;
  if (!hooks_.save_rate) hooks_.save_rate = save_playback_rate_config;
  if (!hooks_.post_to_gui) hooks_.post_to_gui = [](std::function<void()> f) { f(); };
}

PlayerCore::~PlayerCore() { release(); }

// Must come before load, which starts nothing without a video player. Only the video player gets
// an event handler, so the end or failure of the separate audio changes no state here.
void PlayerCore::attach(std::unique_ptr<MediaPlayer> video, std::unique_ptr<MediaPlayer> audio) {
  video_ = std::move(video);
  audio_ = std::move(audio);
  if (video_) {
    // Runs on libvlc's thread: only a flag is written, libvlc is never called.
    video_->set_event_handler([this](MediaEvent e) { on_media_event(e); });
  }
}

// The reader is borrowed, not owned: it has to outlive the polling and every seek that uses it.
void PlayerCore::set_reader(DanmakuReader* reader, bool reading_enabled) {
  reader_ = reader;
  reading_enabled_ = reader && reading_enabled;
}

// Runs on libvlc's event thread, so hooks are posted rather than called. The exchange on
// load_failure_told_ lets repeated errors post the failure once per attempt; load and play_video
// arm it again.
void PlayerCore::on_media_event(MediaEvent event) {
  switch (event) {
    case MediaEvent::EncounteredError:
      is_playing_ = false;
      media_failed_ = true;
      log_warning("player: libvlc reported an error");
      // Known before the first frame: said now, not at the time-out. The
      // time-out stays for a stream that never answers at all.
      if (!is_video_loaded_ && !closing_ && hooks_.post_to_gui && hooks_.on_load_failed &&
          !load_failure_told_.exchange(true))
        hooks_.post_to_gui(hooks_.on_load_failed);
      break;
    case MediaEvent::EndReached:
      is_playing_ = false;
      log_info("player: end of the media");
      if (!closing_ && hooks_.on_end_reached) hooks_.post_to_gui(hooks_.on_end_reached);
      break;
    case MediaEvent::Stopped:
      is_playing_ = false;
      log_debug("player: stopped");
      break;
    default:
      break;
  }
}

// The flags are cleared before anything is opened, so that an error event of this attempt is not
// lost to a later reset. The timer starts first as well and covers a stream that never answers.
void PlayerCore::load() {
  is_video_loaded_ = false;
  load_failure_told_ = false;
  media_failed_ = false;
  call(hooks_.start_load_timer);
  if (!video_) return;
  try {
    auto media_options = stream_media_options(options_.headers);
    // A jump made before libvlc has opened the input is dropped, so the
    // resume point travels with the media itself.
    if (options_.start_time > 0)
      media_options.push_back("start-time=" + std::to_string(options_.start_time));
    if (!video_->set_media(options_.video_url, media_options)) {
      log_warning("player: the stream cannot be opened");
      call(hooks_.on_load_failed);
      return;
    }
    video_->set_volume(volume_percent(volume_));
    if (audio_) {
      if (audio_->set_media(options_.audio_url, media_options)) {
        audio_->set_volume(volume_percent(volume_));
      } else {
        // Losing the separate audio is not fatal: the player is dropped, and the later null checks
        // then skip it.
        log_warning("player: the separate audio stream cannot be opened; video only");
        audio_.reset();
      }
    }
    bool started = video_->play();
    if (audio_ && !audio_->play()) log_warning("player: the audio player did not start");
    // Only the video's refusal fails the load; an audio player that does not start is merely
    // logged above.
    if (!started) {
      log_warning("player: libvlc refused to start");
      call(hooks_.on_load_failed);
      return;
    }
    is_playing_ = true;
    play_start_ts_ = hooks_.now();
    started_ = true;
    if (playback_rate_ != 1.0) {
      video_->set_rate(static_cast<float>(playback_rate_));
      if (audio_) audio_->set_rate(static_cast<float>(playback_rate_));
    }
    if (options_.should_start_fullscreen) call(hooks_.schedule_fullscreen);
    // Last, so the first poll already finds started_ and the start time set.
    start_monitor();
  } catch (const std::exception& e) {
    log_warning(std::string("player: loading failed: ") + e.what());
    call(hooks_.on_load_failed);
  }
}

namespace {
// play() on an ended or stopped player does nothing: it needs stop first.
bool start_player(MediaPlayer& p) {
  auto state = p.get_state();
  if (state == MediaState::Ended || state == MediaState::Stopped || state == MediaState::Error)
    p.stop();
  return p.play();
}
}  // namespace

void PlayerCore::play_video() {
  if (!video_ || closing_) return;
  // A refused start returns before any flag, timer or sync message changes.
  if (!start_player(*video_)) return;
  is_playing_ = true;
  load_failure_told_ = false;
  // pause_video stops the load timer, so a stream paused before its first frame needs it running
  // again.
  if (!is_video_loaded_ && load_timeout() > 0) call(hooks_.start_load_timer);
  if (audio_) start_player(*audio_);
  call(hooks_.send_sync_play);
}

void PlayerCore::pause_video() {
  if (!video_ || closing_) return;
  video_->set_pause(true);
  is_playing_ = false;
  if (audio_) audio_->set_pause(true);
  call(hooks_.stop_load_timer);
  call(hooks_.send_sync_pause);
}

// An unknown time of -1 counts as 0. At 55000 of 60000 ms, a step of +10000 lands on 60000; with
// an unknown length only the lower bound holds.
void PlayerCore::seek_relative(std::int64_t delta_ms) {
  if (!video_ || closing_) return;
  std::int64_t now = std::max<std::int64_t>(0, video_->get_time());
  std::int64_t length = video_->get_length();
  std::int64_t target = now + delta_ms;
  target = length > 0 ? std::clamp<std::int64_t>(target, 0, length) : std::max<std::int64_t>(0, target);
  video_->set_time(target);
  if (audio_) audio_->set_time(target);
  if (reader_) reader_->seek_to_time(static_cast<double>(target) / 1000.0);
  // The parent reads the position itself, after this event.
  if (hooks_.send_sync_seek) hooks_.post_to_gui(hooks_.send_sync_seek);
}

// Moves video, audio and reader together and then announces the jump. The target is passed on
// unclamped, so callers bring it into range.
void PlayerCore::seek_to(std::int64_t target_ms) {
  if (!video_ || closing_) return;
  video_->set_time(target_ms);
  if (audio_) audio_->set_time(target_ms);
  if (reader_) reader_->seek_to_time(static_cast<double>(target_ms) / 1000.0);
  call(hooks_.send_sync_seek);
}

// Same movement as seek_to but without send_sync_seek: announcing a position that came from
// outside would send it back out.
void PlayerCore::apply_remote_position(std::int64_t target_ms) {
  if (!video_ || closing_) return;
  target_ms = std::max<std::int64_t>(0, target_ms);
  video_->set_time(target_ms);
  if (audio_) audio_->set_time(target_ms);
  // The reader skips what lies between, as after the user's own jumps.
  if (reader_) reader_->seek_to_time(static_cast<double>(target_ms) / 1000.0);
}

void PlayerCore::on_chapter_jump(double time_sec) {
  if (!video_) return;
  // NaN, infinity and negative times go to the start, since casting a non-finite value to an
  // integer would be undefined.
  if (!std::isfinite(time_sec) || time_sec < 0) time_sec = 0;
  seek_to(static_cast<std::int64_t>(time_sec * 1000));
}

// The clamp holds the result in 0 to 1, so 0.95 plus 0.1 gives 1. A failed save is only logged and
// the new volume stays in force.
void PlayerCore::adjust_volume(double delta) {
  if (closing_) return;
  double v = std::clamp(volume_ + delta, 0.0, 1.0);
  // Keep tenths exact so that repeated steps land on 0 and 1.
  v = std::round(v * 100) / 100;
  if (video_) video_->set_volume(volume_percent(v));
  if (audio_) audio_->set_volume(volume_percent(v));
  volume_ = v;
  if (!hooks_.save_volume(v)) log_debug("player: volume not saved");
}

void PlayerCore::set_playback_speed(double rate) {
  if (!video_ || closing_) return;
  // When libvlc refuses the rate, nothing is stored, saved or announced, and the audio keeps its
  // old rate in step with the video.
  if (!video_->set_rate(static_cast<float>(rate))) return;
  playback_rate_ = rate;
  if (audio_) audio_->set_rate(static_cast<float>(rate));
  if (!hooks_.save_rate(rate)) log_debug("player: rate not saved");
  if (hooks_.send_sync_rate) hooks_.send_sync_rate(rate);
}

void PlayerCore::change_playback_speed(bool speed_up) {
  if (!video_ || closing_) return;
  constexpr int last = sizeof(kPlaybackRates) / sizeof(kPlaybackRates[0]) - 1;
  // Steps from the rate the player reports, not from playback_rate_. At either end of the table
  // the clamp selects the same rate again.
  int index = rate_index(video_->get_rate());
  int next = std::clamp(index + (speed_up ? 1 : -1), 0, last);
  double rate = kPlaybackRates[next];
  if (!video_->set_rate(static_cast<float>(rate))) return;
  playback_rate_ = rate;
  if (audio_) audio_->set_rate(static_cast<float>(rate));
  if (!hooks_.save_rate(rate)) log_debug("player: rate not saved");
}

// One pass of the monitor thread. Outside the Playing state it does nothing, so position, reader
// and reports stand still during a pause.
void PlayerCore::poll_once() {
  MediaPlayer* player = video_.get();
  if (!player || player->get_state() != MediaState::Playing) return;
  double seconds = static_cast<double>(player->get_time()) / 1000.0;
  // Playing alone does not prove a picture; the stream counts as loaded once its time has moved
  // past zero. This happens once per load, and the timer is stopped through the post because this
  // is not the interface's thread.
  if (seconds > 0 && !is_video_loaded_) {
    is_video_loaded_ = true;
    if (hooks_.stop_load_timer) hooks_.post_to_gui(hooks_.stop_load_timer);
    if (reading_enabled_ && reader_ && !reader_->danmaku_list().empty() && !reader_->is_reading())
      reader_->start_reading(seconds);
  }
  // get_time gives -1 before there is a media time; the last known position must survive that.
  if (seconds < 0) return;
  video_position_ = seconds;
  if (reader_ && reading_enabled_) {
    // Caught here so that a reader failure costs one update; left to escape, it would end the
    // monitor loop.
    try {
      reader_->update_position(seconds);
    } catch (const std::exception& e) {
      log_debug(std::string("player: danmaku reader: ") + e.what());
    }
  }
  if (!options_.is_live && options_.can_report && options_.aid && options_.cid && started_ &&
      hooks_.report_progress) {
    double now = hooks_.now();
    // At least 15 s lie between successful reports. The time is stored only after the hook
    // returns, so a throwing report does not use up the interval.
    if (now - last_report_time_ >= 15) {
      try {
        hooks_.report_progress(options_.aid, options_.cid, static_cast<std::int64_t>(seconds));
        last_report_time_ = now;
      } catch (const std::exception& e) {
        // Tried again at the next poll.
        log_debug(std::string("player: progress report failed: ") + e.what());
      }
    }
  }
}

void PlayerCore::start_monitor() {
  // A repeated load keeps the running thread; assigning over a joinable std::thread would
  // terminate the program.
  if (monitor_.joinable()) return;
  monitor_ = std::thread([this] { monitor_loop(); });
}

void PlayerCore::monitor_loop() {
  auto interval = std::chrono::duration<double>(options_.poll_interval);
  while (!closing_) {
    try {
      poll_once();
    } catch (const std::exception& e) {
      log_debug(std::string("player: monitor ended: ") + e.what());
      return;
    }
    std::unique_lock lock(monitor_mutex_);
    // Sleeps for the poll interval but wakes as soon as closing_ is set, so closing does not have
    // to wait out the interval.
    monitor_wake_.wait_for(lock, interval, [this] { return closing_.load(); });
  }
}

void PlayerCore::stop_monitor() {
  {
    // Setting the flag under the mutex closes the gap between the monitor's check and its sleep,
    // in which the notification would otherwise be missed.
    std::lock_guard lock(monitor_mutex_);
    closing_ = true;
  }
  monitor_wake_.notify_all();
  // Waits for a poll in progress, including its report_progress call. It must not run on the
  // monitor thread itself, which cannot join itself.
  if (monitor_.joinable()) monitor_.join();
}

// Returns the last polled position, which may lag by about one interval. A second call, such as
// the destructor's, finds no thread and no players and only returns the position again.
double PlayerCore::release() {
  stop_monitor();
  // The monitor is gone, so nothing polls a player while it is released.
  if (video_) {
    // Detached before the player goes, so that its shutdown events no longer reach this object.
    video_->set_event_handler({});
    video_.reset();
  }
  audio_.reset();
  return video_position_;
}

}  // namespace vorlent::playback
