// The audio player's rules against a scripted media seam: rate, volume, seek
// and mode tables, the end of a track handled once, the settings files, the
// module-wide player and the hotkey registration.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "playback/audio_player.h"
#include "playback/player_settings.h"
#include "scripted_media.h"

using namespace vorlent::playback;
using vorlent::testing::eventually;
using vorlent::testing::Script;
using vorlent::testing::ScriptedBackend;
using vorlent::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Drives the audio player against a scripted backend, so a test can set what libvlc answers and
// read back what it was told. A Rig holds a temporary home, a Script shared with the backend, and
// a player that make builds later, once any settings files are written. The tests call the player
// and then look at the Script's records, the files and a counting parent. A monitor thread polls
// the media state, so Ended is set under the Script's mutex and the checks wait. The module and
// hotkey tests install process-wide hooks and clear them at the end.
struct Rig {
  TempHome home;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<AudioPlayer> player;

  // The player reads its stored rate and volume while it is created, so a test that needs a
  // settings file must write it before calling make. The parent is passed as a weak pointer, so
  // the test has to keep it alive itself.
  void make(std::weak_ptr<AudioPlayerParent> parent = {}) {
    player = AudioPlayer::create(std::make_shared<ScriptedBackend>(script), parent);
  }
  fs::path audio_settings() const { return home.path() / "vorlent_config.json"; }
  void write(const fs::path& f, const std::string& text) const {
    fs::create_directories(f.parent_path());
    std::ofstream(f) << text;
  }
  // With exceptions switched off, a missing or broken file gives a discarded value instead of
  // throwing.
  nlohmann::json read(const fs::path& f) const {
    std::ifstream in(f);
    return nlohmann::json::parse(in, nullptr, false);
  }
  // The default headers are not empty on purpose of the loop rule: a single_loop track is replayed
  // when it came with headers and is not when it had none.
  bool play(const std::string& url = "https://example.invalid/a.m4s", AudioHeaders headers = {{"Referer", "r"}}) {
    return player->play_audio_stream(url, "曲目", headers);
  }
  // cleanup runs in the destructor's body, while script and home still exist, because members are
  // destroyed after it. A Rig whose make was never called has no player to clean up.
  ~Rig() {
    if (player) player->cleanup();
  }
};

// Counts what the player tells its parent. sync is the answer to _is_sync_triggered; when it is
// true, the player must send neither pause nor play.
struct CountingParent : AudioPlayerParent {
  std::atomic<int> pauses{0}, plays{0};
  std::vector<std::int64_t> seeks;
  bool sync = false;
  void send_sync_pause_audio() override { ++pauses; }
  void send_sync_play_audio() override { ++plays; }
  void send_sync_seek_audio(std::int64_t ms) override { seeks.push_back(ms); }
  bool _is_sync_triggered() const override { return sync; }
};

}  // namespace

// A stored rate counts if it is a JSON number and one of the known rates: the integer 4 is taken
// as 4.0. The value 1.3 is no known rate, "2.0" is a string and the last file does not parse, so
// these fall back to 1.0, as a missing file does.
TEST(AudioRate, StoredRateIsReadOnceAndOnlyWhenKnown) {
  struct Case {
    const char* file;  // nullptr: no file
    double rate;
  } cases[] = {
      {nullptr, 1.0},
      {R"({"audio_playback_rate": 1.5})", 1.5},
      {R"({"audio_playback_rate": 1.3})", 1.0},
      {R"({"audio_playback_rate": "2.0"})", 1.0},
      {R"({"audio_playback_rate": 4})", 4.0},
      {"{not json", 1.0},
  };
  for (const auto& c : cases) {
    Rig r;
    if (c.file) r.write(r.audio_settings(), c.file);
    r.make();
    EXPECT_DOUBLE_EQ(r.player->playback_rate(), c.rate) << (c.file ? c.file : "no file");
  }
}

TEST(AudioRate, ChangesFollowTheElevenRates) {
  struct Case {
    const char* name;
    double start;
    std::function<double(AudioPlayer&)> op;
    double result;  // the operation's answer (1/0 for the bool ones)
    double rate;    // playback_rate afterwards
    bool saved;     // written to vorlent_config.json
  };
  // Turns the bool answer into 1.0 or 0.0, so set_playback_rate fits the same column as the steps,
  // which answer with a rate.
  auto set = [](double v) { return [v](AudioPlayer& p) { return p.set_playback_rate(v) ? 1.0 : 0.0; }; };
  std::vector<Case> cases = {
      {"exact rate", 1.0, set(2.0), 1, 2.0, true},
      {"unknown rate", 1.0, set(1.3), 0, 1.0, false},
      {"near a known rate", 1.0, set(1.2504), 1, 1.25, true},
      {"step up", 1.0, [](AudioPlayer& p) { return p.increase_playback_rate(); }, 1.25, 1.25, true},
      {"step down", 1.0, [](AudioPlayer& p) { return p.decrease_playback_rate(); }, 0.75, 0.75, true},
      {"up at the top", 4.0, [](AudioPlayer& p) { return p.increase_playback_rate(); }, 4.0, 4.0, true},
      {"down at the bottom", 0.25, [](AudioPlayer& p) { return p.decrease_playback_rate(); }, 0.25, 0.25, true},
      {"reset", 2.5, [](AudioPlayer& p) { return p.reset_playback_rate() ? 1.0 : 0.0; }, 1, 1.0, true},
  };
  for (auto& c : cases) {
    Rig r;
    // The starting rate comes from the file, so the player reaches it without a call that would
    // itself save or send a rate.
    r.write(r.audio_settings(), nlohmann::json{{"other", "保留"}, {"audio_playback_rate", c.start}}.dump());
    r.make();
    ASSERT_DOUBLE_EQ(r.player->playback_rate(), c.start) << c.name;
    fs::remove(r.audio_settings());
    // The file is swapped for one with rate 0 after the player has read the first. A save is then
    // visible even if the rate stays the same: up at the top leaves 4.0, and the file must change
    // from 0 to 4.0. A refused rate leaves the 0.
    r.write(r.audio_settings(), R"({"other": "保留", "audio_playback_rate": 0})");
    EXPECT_DOUBLE_EQ(c.op(*r.player), c.result) << c.name;
    EXPECT_DOUBLE_EQ(r.player->playback_rate(), c.rate) << c.name;
    auto stored = r.read(r.audio_settings());
    // Saving a rate must keep the other keys of the file, here the text under "other".
    EXPECT_EQ(stored.value("other", ""), "保留") << c.name;
    // The fallback of -1 tells a lost key from the 0 that stands for nothing saved.
    EXPECT_DOUBLE_EQ(stored.value("audio_playback_rate", -1.0), c.saved ? c.rate : 0.0) << c.name;
    if (c.saved) {
      ASSERT_FALSE(r.script->rates.empty()) << c.name;
      EXPECT_FLOAT_EQ(r.script->rates.back(), static_cast<float>(c.rate)) << c.name;
    }
  }
}

TEST(AudioRate, RefusedByLibvlcChangesNothing) {
  Rig r;
  r.make();
  r.script->accept_rate = false;
  EXPECT_FALSE(r.player->set_playback_rate(2.0));
  // The step answers with the rate it aimed at, one above 1.0, although the rate in force stays
  // 1.0 and no settings file is made.
  EXPECT_DOUBLE_EQ(r.player->increase_playback_rate(), 1.25);  // answered even when refused
  EXPECT_DOUBLE_EQ(r.player->playback_rate(), 1.0);
  EXPECT_FALSE(fs::exists(r.audio_settings()));
}

TEST(AudioRate, UnreadableSettingsFileIsNeverReplaced) {
  Rig r;
  r.write(r.audio_settings(), "{broken");
  r.make();
  // The change itself succeeds although it cannot be stored: the player answers true, and the
  // broken file must keep its exact text.
  EXPECT_TRUE(r.player->set_playback_rate(2.0));
  std::ifstream in(r.audio_settings());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{broken");
}

TEST(AudioRate, NonOneRateIsAppliedWhenATrackStarts) {
  Rig r;
  r.write(r.audio_settings(), R"({"audio_playback_rate": 1.5})");
  r.make();
  ASSERT_TRUE(r.play());
  // Exactly one entry over creation and start together: reading 1.5 from the file sends nothing
  // twice, and the start of the track applies it.
  ASSERT_EQ(r.script->rates.size(), 1u);
  EXPECT_FLOAT_EQ(r.script->rates[0], 1.5f);
}

// Volumes run from 0 to 1 for callers and from 0 to 100 points for libvlc, with values outside cut
// to the ends: 1.7 gives 100 and -0.2 gives 0. In floating point 0.7 - 0.05 lies a hair under
// 0.65, so cutting off its points would give 64; the expected 65 needs rounding.
TEST(AudioVolume, Rules) {
  struct Case {
    const char* name;
    double set;          // set_volume argument
    int reported;        // what libvlc reports afterwards (-2: what was set)
    int points;          // given to libvlc
    double get;          // get_volume()
    double saved;        // player_config.json volume
  } cases[] = {
      {"plain", 0.35, -2, 35, 0.35, 0.35},
      {"above one", 1.7, -2, 100, 1.0, 1.0},
      {"below zero", -0.2, -2, 0, 0.0, 0.0},
      {"a step down lands on its point", 0.7 - 0.05, -2, 65, 0.65, 0.65},
      {"libvlc reports no volume", 0.4, -1, 40, 0.4, 0.4},
      {"libvlc reports its own", 0.4, 55, 40, 0.55, 0.4},
  };
  for (const auto& c : cases) {
    Rig r;
    r.make();
    // What libvlc reports wins over what was set: 55 gives 0.55 although 0.4 was asked for and
    // saved. At -1 there is nothing to report, and get_volume answers with the set 0.4.
    r.script->reported_volume = c.reported;
    r.player->set_volume(c.set);
    ASSERT_FALSE(r.script->volumes.empty());
    EXPECT_EQ(r.script->volumes.back(), c.points) << c.name;
    EXPECT_NEAR(r.player->get_volume(), c.get, 1e-9) << c.name;
    // The muted case is special: after a volume of 0, load_volume_config must answer 0.8, so the
    // next start is not silent.
    EXPECT_NEAR(load_volume_config(), c.saved == 0 ? 0.8 : c.saved, 1e-9) << c.name;
  }
}

TEST(AudioVolume, StartsFromTheSharedVolume) {
  Rig r;
  r.write(player_config_dir() / "player_config.json", R"({"volume": 0.3})");
  r.make();
  ASSERT_FALSE(r.script->volumes.empty());
  // The first volume sent to libvlc is the stored 0.3 as 30 points, before the test has called
  // anything but make.
  EXPECT_EQ(r.script->volumes.front(), 30);
  r.script->reported_volume = -1;  // no audio output yet
  EXPECT_DOUBLE_EQ(r.player->get_volume(), 0.3);
}

// A seek adds or takes away seconds in milliseconds and stops at zero: 3000 less 5000 would be
// -2000 and becomes 0. There is no upper limit here: 3,600,000 plus 30,000 goes out as 3,630,000.
// An empty target means that no seek may be made.
TEST(AudioSeek, Rules) {
  struct Case {
    const char* name;
    bool paused;
    std::int64_t time;
    bool forward;
    int seconds;
    std::optional<std::int64_t> target;
  } cases[] = {
      {"forward", false, 10000, true, 5, 15000},
      {"backward", false, 10000, false, 5, 5000},
      {"back past the start", false, 3000, false, 5, 0},
      {"forward past the end is libvlc's", false, 3'600'000, true, 30, 3'630'000},
      {"paused forward", true, 10000, true, 5, std::nullopt},
      {"paused backward", true, 10000, false, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig r;
    auto parent = std::make_shared<CountingParent>();
    r.make(parent);
    ASSERT_TRUE(r.play());
    if (c.paused) r.player->pause();
    r.script->time_ms = c.time;
    // Cleared after the track has started, so the lists compared below hold nothing but the seek
    // itself.
    r.script->set_times.clear();
    if (c.forward)
      r.player->seek_forward(c.seconds);
    else
      r.player->seek_backward(c.seconds);
    if (c.target) {
      EXPECT_EQ(r.script->set_times, std::vector<std::int64_t>{*c.target}) << c.name;
      // The parent is told the same target that libvlc got, after the cut at zero, so both sides
      // land on one position.
      EXPECT_EQ(parent->seeks, std::vector<std::int64_t>{*c.target}) << c.name;
    } else {
      EXPECT_TRUE(r.script->set_times.empty()) << c.name;
      EXPECT_TRUE(parent->seeks.empty()) << c.name;
    }
  }
}

// Modes are compared exactly, so "Sequential" with a capital is refused like "loop" and the empty
// string. A refused mode leaves the current one in force.
TEST(AudioModes, OnlyTheThreeModesAreTaken) {
  Rig r;
  r.make();
  EXPECT_EQ(r.player->playback_mode(), "sequential");
  for (const char* m : {"loop", "", "Sequential"}) {
    r.player->set_playback_mode(m);
    EXPECT_EQ(r.player->playback_mode(), "sequential") << m;
  }
  for (const char* m : {"default", "single_loop", "sequential"}) {
    r.player->set_playback_mode(m);
    EXPECT_EQ(r.player->playback_mode(), m);
  }
}

// sequential asks for the next track once, default just ends, and single_loop sets the same media
// again, which makes two in all. Without headers single_loop sets no second media, yet the title
// stays.
TEST(AudioModes, EndOfTrack) {
  struct Case {
    const char* mode;
    AudioHeaders headers;
    int next_calls;
    int media_after;  // media set in all
    const char* title;
  };
  std::vector<Case> cases = {
      {"sequential", {{"Referer", "r"}}, 1, 1, ""},
      {"default", {{"Referer", "r"}}, 0, 1, ""},
      {"single_loop", {{"Referer", "r"}}, 0, 2, "曲目"},
      {"single_loop", {}, 0, 1, "曲目"},
  };
  for (auto& c : cases) {
    Rig r;
    r.make();
    std::atomic<int> next{0};
    r.player->set_next_track_callback([&] { ++next; });
    r.player->set_playback_mode(c.mode);
    ASSERT_TRUE(r.play("https://example.invalid/a.m4s", c.headers));
    {
      // The state is set before the event fires, so the end can be noticed twice, by the event and
      // by the monitor's poll. The expected count of one covers both.
      std::lock_guard lock(r.script->m);
      r.script->state = vorlent::playback::MediaState::Ended;
    }
    r.script->fire(vorlent::playback::MediaEvent::EndReached);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past a monitor poll and the replay pause
    EXPECT_EQ(next.load(), c.next_calls) << c.mode;
    // Declared after the Rig, so it is released first; the mutex is free again when the Rig's
    // cleanup runs.
    std::lock_guard lock(r.script->m);
    ASSERT_EQ(static_cast<int>(r.script->media.size()), c.media_after) << c.mode;
    if (c.media_after == 2) {
      EXPECT_EQ(r.script->media[1], r.script->media[0]) << "the same URL and headers again";
      EXPECT_TRUE(r.player->is_playing());
    }
    EXPECT_EQ(r.player->current_title(), c.title) << c.mode;
  }
}

// The end event arrives on libvlc's thread at the very moment the monitor
// polls the Ended state: the next track is asked for once, and not on
// libvlc's thread.
TEST(AudioModes, EndSeenByEventAndPollAtOnceIsHandledOnce) {
  // The outcome depends on how two threads meet, so the scene is played ten times with a new
  // player each time.
  for (int round = 0; round < 10; ++round) {
    Rig r;
    r.make();
    std::atomic<int> calls{0};
    std::atomic<int> on_libvlc_or_monitor{0};
    // Each thread has its own copy. The poll hook sets it on the thread that polls, so the
    // callback sees true only if it runs on that same thread.
    thread_local bool on_monitor = false;
    r.player->set_next_track_callback([&] {
      ++calls;
      if (vorlent::testing::on_event_thread || on_monitor) ++on_libvlc_or_monitor;
    });
    ASSERT_TRUE(r.play());
    std::atomic<bool> fired{false};
    // The hook is in place before the state becomes Ended, since the monitor may poll at once
    // after that.
    r.script->on_ended_poll = [&] {
      on_monitor = true;
      // The event arrives while the poll is answering Ended.
      if (!fired.exchange(true)) r.script->fire(vorlent::playback::MediaEvent::EndReached);
    };
    {
      std::lock_guard lock(r.script->m);
      r.script->state = vorlent::playback::MediaState::Ended;
    }
    ASSERT_TRUE(eventually([&] { return calls.load() > 0; })) << round;
    // A second, wrong handling would come a little later than the first, so the count is checked
    // after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(fired.load());
    EXPECT_EQ(calls.load(), 1) << round;
    EXPECT_EQ(on_libvlc_or_monitor.load(), 0) << round;
  }
}

// The error comes first, and the end that follows it must not count as a finished track. Otherwise
// a broken stream would move on to the next one, even in the default sequential mode.
TEST(AudioModes, FailedStreamDoesNotApplyTheMode) {
  Rig r;
  r.make();
  std::atomic<int> next{0};
  r.player->set_next_track_callback([&] { ++next; });
  ASSERT_TRUE(r.play());
  r.script->fire(vorlent::playback::MediaEvent::EncounteredError);
  {
    std::lock_guard lock(r.script->m);
    r.script->state = vorlent::playback::MediaState::Ended;
  }
  r.script->fire(vorlent::playback::MediaEvent::EndReached);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(r.player->is_playing());
  EXPECT_EQ(next.load(), 0);
}

TEST(AudioModes, PauseAndResumeKeepTheEndRule) {
  Rig r;
  r.make();
  std::atomic<int> next{0};
  r.player->set_next_track_callback([&] { ++next; });
  ASSERT_TRUE(r.play());
  r.player->pause();
  // After this pause, resume has to bring the monitor back. No event is fired in this test, so
  // without a running monitor the end would go unnoticed and next would stay 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the monitor ends while paused
  r.player->resume();
  EXPECT_TRUE(r.player->is_playing());
  {
    std::lock_guard lock(r.script->m);
    r.script->state = vorlent::playback::MediaState::Ended;
  }
  // Only the monitor sees this end.
  EXPECT_TRUE(eventually([&] { return next.load() == 1; }));
  EXPECT_FALSE(r.player->is_playing());
}

// Header names match in any letter case. With no headers at all there are no options, but once
// there is some header, a missing Referer or User-Agent gets a fallback value: Origin alone gives
// both fallbacks.
TEST(AudioPlay, MediaOptionsFromTheHeaders) {
  struct Case {
    const char* name;
    AudioHeaders headers;
    std::vector<std::string> options;
  };
  std::vector<Case> cases = {
      {"none", {}, {}},
      {"both", {{"Referer", "https://www.bilibili.com/video/x"}, {"User-Agent", "UA/1"}},
       {"http-referrer=https://www.bilibili.com/video/x", "http-user-agent=UA/1"}},
      {"lower case", {{"referer", "r2"}, {"user-agent", "ua2"}}, {"http-referrer=r2", "http-user-agent=ua2"}},
      {"fallbacks", {{"Origin", "o"}}, {"http-referrer=https://www.bilibili.com/", "http-user-agent=Mozilla/5.0"}},
  };
  for (auto& c : cases) {
    Rig r;
    r.make();
    ASSERT_TRUE(r.play("https://example.invalid/a.m4s", c.headers)) << c.name;
    ASSERT_EQ(r.script->media.size(), 1u);
    EXPECT_EQ(r.script->media[0].second, c.options) << c.name;
  }
}

TEST(AudioPlay, Refusals) {
  {
    Rig r;
    // A player without a backend can still be made and cleaned up. Its calls answer with a
    // refusal: false, or an empty optional from the toggle.
    r.player = AudioPlayer::create(nullptr);
    EXPECT_FALSE(r.play());
    EXPECT_FALSE(r.player->toggle_play_pause().has_value());
    EXPECT_FALSE(r.player->set_playback_rate(1.0));
  }
  // The first round refuses the media, the second takes the media but refuses to play. Either way
  // no title may be left behind.
  for (int which = 0; which < 2; ++which) {
    Rig r;
    r.make();
    (which == 0 ? r.script->accept_media : r.script->accept_play) = false;
    EXPECT_FALSE(r.play());
    EXPECT_FALSE(r.player->is_playing());
    EXPECT_EQ(r.player->current_title(), "");
  }
}

TEST(AudioPlay, ASecondTrackStopsTheFirstAndNamesItself) {
  Rig r;
  r.make();
  ASSERT_TRUE(r.player->play_audio_stream("https://example.invalid/1.m4s", "一"));
  ASSERT_TRUE(r.player->play_audio_stream("https://example.invalid/2.m4s", ""));
  // The first track has nothing to stop, so the count of 1 belongs to the second start. It is read
  // before the explicit stop further down.
  EXPECT_EQ(r.script->stops, 1);
  EXPECT_EQ(r.script->media.back().first, "https://example.invalid/2.m4s");
  EXPECT_EQ(r.player->current_title(), "未知音频");
  r.player->stop();
  EXPECT_FALSE(r.player->is_playing());
  EXPECT_EQ(r.player->current_title(), "");
}

// The start position is given in seconds and sent as milliseconds, 90 as 90000, once playback is
// really running. If it never runs, no jump may be sent, not even after 5.6 seconds.
TEST(AudioPlay, StartPositionWaitsForPlayback) {
  struct Case {
    int polls;  // is_playing answers false this often; -1 never plays
    std::vector<std::int64_t> jumps;
  } cases[] = {{3, {90000}}, {-1, {}}};
  for (const auto& c : cases) {
    Rig r;
    r.make();
    r.script->polls_until_playing = c.polls;
    ASSERT_TRUE(r.player->play_audio_stream("https://example.invalid/a.m4s", "t", {}, 90));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.polls < 0 ? 5600 : 1000));
    std::lock_guard lock(r.script->m);
    EXPECT_EQ(r.script->set_times, c.jumps);
  }
}

// toggle_play_pause answers with the new playing state, false after pausing and true after
// resuming. When the parent itself triggered the change, telling it again would send the room's
// own command back to it.
TEST(AudioPlay, PauseAndResumeTellTheRoomUnlessItAsked) {
  for (bool sync : {false, true}) {
    Rig r;
    auto parent = std::make_shared<CountingParent>();
    parent->sync = sync;
    r.make(parent);
    ASSERT_TRUE(r.play());
    EXPECT_EQ(r.player->toggle_play_pause(), std::optional<bool>(false));
    r.player->pause();  // already paused: nothing
    EXPECT_EQ(r.player->toggle_play_pause(), std::optional<bool>(true));
    // Three calls but two entries: the extra pause on a paused track must not reach libvlc.
    EXPECT_EQ(r.script->pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(parent->pauses.load(), sync ? 0 : 1);
    EXPECT_EQ(parent->plays.load(), sync ? 0 : 1);
  }
}

TEST(AudioModule, OnePlayerPerProcessAndItsParent) {
  TempHome home;
  auto script = std::make_shared<Script>();
  int made = 0;
  // Counts how often a backend is made: once for each player of the process, so two after the
  // cleanup in between.
  set_audio_backend_factory([&] {
    ++made;
    return std::make_shared<ScriptedBackend>(script);
  });
  auto first = std::make_shared<CountingParent>();
  auto second = std::make_shared<CountingParent>();
  auto a = get_audio_player();
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(get_audio_player(first), a);
  EXPECT_EQ(get_audio_player(second)->parent(), first);  // the first parent stays
  set_audio_playback_mode("default");
  EXPECT_EQ(a->playback_mode(), "default");
  EXPECT_TRUE(play_audio_stream("https://example.invalid/a.m4s", "t", {{"Referer", "r"}}));
  script->time_ms = 8000;
  EXPECT_TRUE(handle_audio_list_key(AudioListKey::SeekBackward));
  // The keys move by 5 seconds from the current position: 8000 becomes 3000, and the step forward
  // from there leads back to 8000.
  EXPECT_EQ(script->set_times.back(), 3000);
  EXPECT_TRUE(handle_audio_list_key(AudioListKey::SeekForward));
  EXPECT_EQ(script->set_times.back(), 8000);
  EXPECT_TRUE(handle_audio_list_key(AudioListKey::TogglePlayPause));
  EXPECT_FALSE(a->is_playing());
  cleanup_audio_player();
  // The test still holds the old player, which has let go of its media player. The next
  // get_audio_player makes a new one with the default mode, not the one set before.
  EXPECT_EQ(a->vlc_player(), nullptr);
  auto b = get_audio_player();
  EXPECT_NE(a, b);
  EXPECT_EQ(b->playback_mode(), "sequential");
  EXPECT_EQ(made, 2);
  cleanup_audio_player();
  set_audio_backend_factory([] { return std::shared_ptr<MediaBackend>(); });
  EXPECT_FALSE(handle_audio_list_key(AudioListKey::TogglePlayPause));  // no libvlc: the key goes on
  cleanup_audio_player();
  // The hook outlives the test, so it is cleared for the tests that run after it in the same
  // process.
  set_audio_backend_factory(nullptr);
}

namespace {
// Keeps the registered callbacks by name so that the test can press a key by calling one, and lets
// starts decide whether the start succeeds.
struct FakeHotkeys : AudioHotkeyManager {
  std::map<std::string, std::function<void()>> callbacks;
  bool starts = true;
  int start_calls = 0;
  bool stop_requested = false;
  void register_callback(const std::string& name, std::function<void()> cb) override { callbacks[name] = cb; }
  bool start_hotkeys() override {
    ++start_calls;
    return starts;
  }
  void request_stop() override { stop_requested = true; }
};
}  // namespace

TEST(AudioHotkeys, RegistrationAndStart) {
  Rig r;
  r.make();
  EXPECT_FALSE(r.player->enable_global_hotkeys());  // no manager in this process yet
  auto manager = std::make_shared<FakeHotkeys>();
  set_global_hotkey_manager_accessor([manager] { return manager; });

  manager->starts = false;  // someone else runs it
  // The eight callbacks are registered although the start fails, but the player must not count its
  // hotkeys as enabled.
  EXPECT_FALSE(r.player->enable_global_hotkeys());
  EXPECT_EQ(manager->callbacks.size(), 8u);
  EXPECT_FALSE(r.player->is_global_hotkeys_enabled());

  int previous = 0;
  manager->starts = true;
  // Passing the two track callbacks adds two names, which makes ten.
  EXPECT_TRUE(r.player->enable_global_hotkeys([&] { ++previous; }, [] {}));
  EXPECT_EQ(manager->callbacks.size(), 10u);
  EXPECT_TRUE(r.player->enable_global_hotkeys());
  // Three enables but two starts, one failed and one successful: once the hotkeys are on, a
  // further call answers true without starting them again.
  EXPECT_EQ(manager->start_calls, 2);

  manager->callbacks["previous_video"]();
  EXPECT_EQ(previous, 1);
  // From 0.97 one step up would pass 1.0 and is cut there, so the step down starts from 1.0 and
  // gives 0.95.
  r.player->set_volume(0.97);
  manager->callbacks["audio_volume_up"]();
  EXPECT_DOUBLE_EQ(r.player->get_volume(), 1.0);
  manager->callbacks["audio_volume_down"]();
  EXPECT_DOUBLE_EQ(r.player->get_volume(), 0.95);
  manager->callbacks["audio_increase_rate"]();
  EXPECT_DOUBLE_EQ(r.player->playback_rate(), 1.25);
  manager->callbacks["audio_reset_rate"]();
  EXPECT_DOUBLE_EQ(r.player->playback_rate(), 1.0);

  r.player->cleanup();
  EXPECT_TRUE(manager->stop_requested);
  EXPECT_FALSE(r.player->is_global_hotkeys_enabled());
  set_global_hotkey_manager_accessor(nullptr);
}
