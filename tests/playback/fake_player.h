/*
 * Stands in for a real media player: calls are written as short strings into a shared state, and
 * queries are answered from values held there. A test keeps one shared_ptr to the state and gives
 * another to the backend, which passes it to the players it makes. The test can thus set time,
 * length or state by hand, read back what was asked, and still look after a player is gone.
 * Nothing moves by itself: the time changes only when someone sets it.
 */
#pragma once
// A media player behind the seam that records what the window asks of it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/media_backend.h"

namespace vorlent::test {

struct FakePlayerState {
  // Guards the list of calls. The playback values are atomics, so a test and the code under test
  // can touch them from different threads without it.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::string url;
  std::vector<std::string> options;
  std::atomic<std::int64_t> time{0};
  std::atomic<std::int64_t> length{0};
  std::atomic<float> rate{1.0f};
  // Stays at -1 until a volume is set, so a test can tell an untouched volume from 0.
  std::atomic<int> volume{-1};
  std::atomic<playback::MediaState> state{playback::MediaState::NothingSpecial};
  // Each pass of the core's monitor begins by reading the state.
  std::atomic<int> state_reads{0};
  // Set to false to make play() or set_media() report failure.
  bool accept_play = true;
  bool accept_media = true;
  std::uint32_t xid = 0;
  bool key_input = true;
  bool mouse_input = true;
  std::function<void(playback::MediaEvent)> handler;

  void log(std::string c) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(c));
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  // Copies and clears under one lock, so a call logged from another thread lands in this batch or
  // the next and is not lost.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    auto out = calls;
    calls.clear();
    return out;
  }
};

class FakePlayer final : public playback::MediaPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<FakePlayerState> s) : s_(std::move(s)) {}
  // Puts the player's end into the same log, so its order against "stop" can be checked.
  ~FakePlayer() override { s_->log("released"); }
  bool set_media(const std::string& url, const std::vector<std::string>& options) override {
    // A refusal leaves the earlier url and options in place, and setting media adds nothing to the
    // call log.
    if (!playback::is_playable_url(url) || !s_->accept_media) return false;
    s_->url = url;
    s_->options = options;
    return true;
  }
  void set_xwindow(std::uint32_t xid) override { s_->xid = xid; }
  void set_key_input(bool on) override { s_->key_input = on; }
  void set_mouse_input(bool on) override { s_->mouse_input = on; }
  bool play() override {
    // Logged before the check, so a refused attempt is visible too.
    s_->log("play");
    if (!s_->accept_play) return false;
    s_->state = playback::MediaState::Playing;
    return true;
  }
  void set_pause(bool pause) override {
    s_->log(pause ? "pause" : "resume");
    // Resuming is logged but leaves the state as it was; in this class only play() sets Playing.
    if (pause) s_->state = playback::MediaState::Paused;
  }
  void stop() override {
    s_->log("stop");
    s_->state = playback::MediaState::Stopped;
  }
  std::int64_t get_time() override { return s_->time; }
  void set_time(std::int64_t ms) override {
    s_->log("time " + std::to_string(ms));
    s_->time = ms;
  }
  std::int64_t get_length() override { return s_->length; }
  float get_rate() override { return s_->rate; }
  bool set_rate(float rate) override {
    char buf[32];
    // %g drops trailing zeros, so 1.0 is logged as "rate 1" and 1.5 as "rate 1.5".
    std::snprintf(buf, sizeof buf, "rate %g", rate);
    s_->log(buf);
    s_->rate = rate;
    return true;
  }
  int get_volume() override { return s_->volume; }
  bool set_volume(int v) override {
    s_->log("volume " + std::to_string(v));
    s_->volume = v;
    return true;
  }
  playback::MediaState get_state() override {
    ++s_->state_reads;
    return s_->state;
  }
  // Reads the state without raising state_reads, so that counter follows get_state() alone.
  bool is_playing() override { return s_->state == playback::MediaState::Playing; }
  bool has_video_output() override { return false; }
  void set_event_handler(std::function<void(playback::MediaEvent)> h) override {
    s_->handler = std::move(h);
  }

 private:
  std::shared_ptr<FakePlayerState> s_;
};

// Hands out the video player first, then the audio player.
class FakeBackend final : public playback::MediaBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakePlayerState> s) : s_(std::move(s)) {}
  // Players from one backend share one state, so their calls mix in a single log that does not say
  // which player made them.
  std::unique_ptr<playback::MediaPlayer> new_player() override {
    return std::make_unique<FakePlayer>(s_);
  }

 private:
  std::shared_ptr<FakePlayerState> s_;
};

}  // namespace vorlent::test
