// The end of a track, seen by libvlc's event or by the monitor loop, and
// what the playback mode does then; the monitor also reports the progress.
#include "playback/audio_player.h"

#include <pthread.h>

#include <thread>

#include "common/log.h"
#include "playback/audio_player_internal.h"
#include "service/bili_api.h"

namespace vorlent::playback {

using audio_internal::kTag;
using audio_internal::now_seconds;
using audio_internal::run_detached;
using audio_internal::sleep_for;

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

}  // namespace vorlent::playback
