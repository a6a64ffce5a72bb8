#pragma once
// A media seam whose answers the test scripts, and which records what the
// player asked of it. Events are delivered from a thread of its own, as
// libvlc delivers them from its event thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/media_backend.h"

namespace vorlent::testing {

using playback::MediaEvent;
using playback::MediaState;

// True on the threads that deliver scripted events (thread ids are reused
// once a thread ends, so they cannot tell threads apart afterwards).
inline thread_local bool on_event_thread = false;

struct Script {
  std::mutex m;
  // Answers.
  bool accept_media = true;
  bool accept_play = true;
  bool accept_rate = true;
  int reported_volume = -2;  // -2: report what was set; otherwise this value
  std::int64_t time_ms = 0;
  MediaState state = MediaState::NothingSpecial;
  int polls_until_playing = 0;  // is_playing() answers false this many times after play
  std::function<void()> on_ended_poll;  // runs when get_state is about to answer Ended

  // Record.
  std::vector<std::pair<std::string, std::vector<std::string>>> media;
  std::vector<std::int64_t> set_times;
  std::vector<int> volumes;
  std::vector<float> rates;
  std::vector<bool> pauses;
  int plays = 0;
  int stops = 0;
  int volume = 100;
  std::function<void(MediaEvent)> handler;

  // Delivers an event the way libvlc does: from another thread. Returns that
  // thread's id once the handler returned.
  std::thread::id fire(MediaEvent e) {
    std::function<void(MediaEvent)> h;
    {
      std::lock_guard lock(m);
      h = handler;
    }
    std::thread::id id;
    std::thread t([&] {
      id = std::this_thread::get_id();
      on_event_thread = true;
      if (h) h(e);
    });
    t.join();
    return id;
  }
};

class ScriptedPlayer : public playback::MediaPlayer {
 public:
  explicit ScriptedPlayer(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  bool set_media(const std::string& url, const std::vector<std::string>& options) override {
    std::lock_guard lock(s_->m);
    if (!s_->accept_media) return false;
    s_->media.emplace_back(url, options);
    s_->state = MediaState::NothingSpecial;
    return true;
  }
  void set_xwindow(std::uint32_t) override {}
  void set_key_input(bool) override {}
  void set_mouse_input(bool) override {}
  bool play() override {
    std::lock_guard lock(s_->m);
    if (!s_->accept_play) return false;
    ++s_->plays;
    s_->state = MediaState::Playing;
    countdown_ = s_->polls_until_playing;
    return true;
  }
  void set_pause(bool pause) override {
    std::lock_guard lock(s_->m);
    s_->pauses.push_back(pause);
    s_->state = pause ? MediaState::Paused : MediaState::Playing;
  }
  void stop() override {
    std::lock_guard lock(s_->m);
    ++s_->stops;
    s_->state = MediaState::Stopped;
  }
  std::int64_t get_time() override {
    std::lock_guard lock(s_->m);
    return s_->time_ms;
  }
  void set_time(std::int64_t ms) override {
    std::lock_guard lock(s_->m);
    s_->set_times.push_back(ms);
    s_->time_ms = ms;
  }
  std::int64_t get_length() override { return -1; }
  float get_rate() override {
    std::lock_guard lock(s_->m);
    return s_->rates.empty() ? 1.0f : s_->rates.back();
  }
  bool set_rate(float rate) override {
    std::lock_guard lock(s_->m);
    if (!s_->accept_rate) return false;
    s_->rates.push_back(rate);
    return true;
  }
  int get_volume() override {
    std::lock_guard lock(s_->m);
    return s_->reported_volume == -2 ? s_->volume : s_->reported_volume;
  }
  bool set_volume(int volume) override {
    std::lock_guard lock(s_->m);
    s_->volumes.push_back(volume);
    s_->volume = volume;
    return true;
  }
  MediaState get_state() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(s_->m);
      if (s_->state != MediaState::Ended) return s_->state;
      hook = s_->on_ended_poll;
    }
    if (hook) hook();
    return MediaState::Ended;
  }
  bool has_video_output() override { return false; }
  bool is_playing() override {
    std::lock_guard lock(s_->m);
    if (s_->state != MediaState::Playing) return false;
    if (countdown_ < 0) return false;  // never starts
    if (countdown_ > 0) {
      --countdown_;
      return false;
    }
    return true;
  }
  void set_event_handler(std::function<void(MediaEvent)> handler) override {
    std::lock_guard lock(s_->m);
    s_->handler = std::move(handler);
  }

 private:
  std::shared_ptr<Script> s_;
  int countdown_ = 0;
};

class ScriptedBackend : public playback::MediaBackend {
 public:
  explicit ScriptedBackend(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::unique_ptr<playback::MediaPlayer> new_player() override { return std::make_unique<ScriptedPlayer>(s_); }

 private:
  std::shared_ptr<Script> s_;
};

// Polls until the condition holds or the time runs out.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace vorlent::testing
