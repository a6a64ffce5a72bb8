// The player's rules against the media seam: start, seeks at the ends, rate
// steps at the ends of the range, volume, the end of the media, reports and
// the orderly release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_player.h"
#include "playback/player_core.h"
#include "playback/player_menu.h"

using namespace vorlent::playback;
using vorlent::test::FakePlayer;
using vorlent::test::FakePlayerState;
using Calls = std::vector<std::string>;

namespace {

// What the hooks have seen, one field per kind of notice. The list of reports is filled from the
// monitor thread, so it is read through reports(), which takes the lock.
struct Notices {
  int play = 0, pause = 0, seek = 0;
  std::vector<double> rates;
  std::vector<std::int64_t> reports;
  std::vector<double> saved_rates;
  std::vector<double> saved_volumes;
  int load_failed = 0, timer_starts = 0, timer_stops = 0;
};

// Holds a core wired to recording hooks and to one or two fake players. The player states are
// shared with the fakes, so a test can still read the recorded calls after the core has let its
// players go.
struct CoreFixture : ::testing::Test {
  std::shared_ptr<FakePlayerState> video = std::make_shared<FakePlayerState>();
  std::shared_ptr<FakePlayerState> audio = std::make_shared<FakePlayerState>();
  Notices n;
  // Read by the monitor thread while the test moves them.
  std::atomic<double> clock{1000};
  std::atomic<bool> report_fails{false};
  std::mutex reports_mutex;
  // Parked for an hour unless a test lets the monitor run.
  double poll_interval = 3600;
  // Declared last and so destroyed first: the hooks hold this fixture's address, and the counters,
  // clock and mutex they touch must outlive the core.
  std::unique_ptr<PlayerCore> core;

  PlayerCoreHooks hooks() {
    PlayerCoreHooks h;
    h.send_sync_play = [this] { ++n.play; };
    h.send_sync_pause = [this] { ++n.pause; };
    h.send_sync_seek = [this] { ++n.seek; };
    h.send_sync_rate = [this](double r) { n.rates.push_back(r); };
    // Runs the posted call at once on the calling thread, so the effect of a media event is there
    // when the handler returns and no event loop is needed.
    h.post_to_gui = [](std::function<void()> f) { f(); };
    h.start_load_timer = [this] { ++n.timer_starts; };
    h.stop_load_timer = [this] { ++n.timer_stops; };
    h.on_load_failed = [this] { ++n.load_failed; };
    h.report_progress = [this](std::int64_t, std::int64_t, std::int64_t s) {
      // Throws before anything is recorded, so a failed report shows up as a list that did not
      // grow.
      if (report_fails) throw std::runtime_error("账号未登录");
      std::lock_guard lock(reports_mutex);
      n.reports.push_back(s);
    };
    // The core's time comes from the test, in seconds, so the fifteen seconds between reports pass
    // by adding to the clock instead of waiting.
    h.now = [this] { return clock.load(); };
    h.save_rate = [this](double r) { n.saved_rates.push_back(r); return true; };
    h.save_volume = [this](double v) { n.saved_volumes.push_back(v); return true; };
    return h;
  }

  // Only the monitor thread polls, as in the program: this waits for one
  // whole pass of it begun after the call (a pass starts by reading the
  // state, so the second read from now ends the first whole pass).
  bool monitor_pass() {
    const int start = video->state_reads;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (video->state_reads < start + 2) {
      // A monitor that never polls fails the test after 30 seconds instead of hanging it.
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Returns a copy made under the lock, so the caller compares a list that the monitor thread
  // cannot change meanwhile.
  std::vector<std::int64_t> reports() {
    std::lock_guard lock(reports_mutex);
    return n.reports;
  }

  // Fills in a URL only where the test gave none, so a test can pass a URL that must be refused. A
  // second call replaces the core but keeps the same fake states and counters, so later counts go
  // on from the earlier ones.
  void make(PlayerCoreOptions o = {}, bool with_audio = false) {
    if (o.video_url.empty()) o.video_url = "https://upos.example/v.m4s";
    if (with_audio && o.audio_url.empty()) o.audio_url = "https://upos.example/a.m4s";
    // The fixture's value replaces the one in the options, so a test that wants a running monitor
    // has to set poll_interval before calling make().
    o.poll_interval = poll_interval;
    core = std::make_unique<PlayerCore>(o, hooks());
    core->attach(std::make_unique<FakePlayer>(video),
                 with_audio ? std::make_unique<FakePlayer>(audio) : nullptr);
  }
};

}  // namespace

TEST(StreamOptions, HeadersBecomeMediaOptions) {
  // Without headers there are no options at all; a single header is enough to bring in both of
  // them, with defaults for what is missing.
  EXPECT_TRUE(stream_media_options({}).empty());
  EXPECT_EQ(stream_media_options({{"referer", "https://r.example/"}}),
            (Calls{"http-referrer=https://r.example/", "http-user-agent=Mozilla/5.0"}));
  // Names match in either case, and of the two spellings given here the value of `Referer` is
  // kept.
  EXPECT_EQ(stream_media_options({{"Referer", "A"}, {"referer", "B"}, {"User-Agent", "U"}}),
            (Calls{"http-referrer=A", "http-user-agent=U"}));
  EXPECT_EQ(stream_media_options({{"X-Other", "1"}}),
            (Calls{"http-referrer=https://www.bilibili.com/", "http-user-agent=Mozilla/5.0"}));
}

TEST(TimeJump, EntriesAndRange) {
  using K = TimeJumpCheck::Kind;
  // The last part may pass 59: 1:90 is 60 + 90 = 150 s, and 1:23:45 is 3600 + 1380 + 45 = 5025 s.
  // The media lasts 6000000 ms, so 100:00 lands exactly on the end and is allowed, while 100:01 is
  // one second too far.
  struct Case {
    const char* entry;
    K kind;
    std::int64_t ms;
  } cases[] = {
      {"1:90", K::Jump, 150000},     {"04:30", K::Jump, 270000}, {"1:23:45", K::Jump, 5025000},
      {"90", K::Jump, 90000},        {"1:2:3:4", K::FormatError, 0}, {"ab", K::FormatError, 0},
      {"1.5", K::FormatError, 0},    {"   ", K::Nothing, 0},      {"", K::Nothing, 0},
      {"100:00", K::Jump, 6000000},  {"100:01", K::OutOfRange, 6001000},
  };
  for (const auto& c : cases) {
    auto r = check_time_jump(c.entry, 6000000);
    EXPECT_EQ(r.kind, c.kind) << c.entry;
    // OutOfRange still carries the time that was asked for; the other two kinds have no time to
    // compare.
    if (c.kind != K::FormatError && c.kind != K::Nothing) {
      EXPECT_EQ(r.target_ms, c.ms) << c.entry;
    }
  }
}

TEST_F(CoreFixture, LoadGivesHeadersVolumeResumePointAndRateToBothPlayers) {
  PlayerCoreOptions o;
  o.headers = {{"Referer", "https://www.bilibili.com"}, {"User-Agent", "UA"}};
  o.start_time = 95;
  o.volume = 0.3;
  o.playback_rate = 1.5;
  make(o, true);
  core->load();
  for (auto* s : {video.get(), audio.get()}) {
    EXPECT_EQ(s->options[0], "http-referrer=https://www.bilibili.com");
    EXPECT_EQ(s->options[1], "http-user-agent=UA");
    // rfind from position 0 is a prefix check, so the way the fraction is written after 95 does
    // not matter.
    EXPECT_EQ(s->options[2].rfind("start-time=95", 0), 0u) << s->options[2];
    // The core counts volume from 0 to 1 and the player in percent, so 0.3 becomes 30.
    EXPECT_EQ(s->volume, 30);
    EXPECT_FLOAT_EQ(s->rate, 1.5f);
  }
  EXPECT_TRUE(core->is_playing());
  // One timer covers the whole load, although two players were started.
  EXPECT_EQ(n.timer_starts, 1);
  EXPECT_EQ(n.load_failed, 0);
}

TEST_F(CoreFixture, RefusedStartsAndUrlsRunTheTimeoutAtOnce) {
  PlayerCoreOptions o;
  o.video_url = "file:///etc/passwd";
  make(o);
  core->load();
  // The failure is told inside load() itself, without waiting for the load timer.
  EXPECT_EQ(n.load_failed, 1);
  EXPECT_TRUE(video->url.empty()) << "only http and https reach the player";
  EXPECT_FALSE(core->is_playing());

  video->accept_play = false;
  make();
  core->load();
  // The counter belongs to the fixture, so the second core's refused start takes it from 1 to 2.
  EXPECT_EQ(n.load_failed, 2);
  EXPECT_FALSE(core->is_playing());
}

TEST_F(CoreFixture, AnErrorBeforeTheFirstFrameIsToldOnceAtOnce) {
  make();
  core->load();
  // Stops here if the core has not subscribed to the player's events, since the next lines call
  // the handler directly.
  ASSERT_TRUE(video->handler);
  video->handler(MediaEvent::EncounteredError);
  video->handler(MediaEvent::EncounteredError);  // libvlc may send several
  EXPECT_EQ(n.load_failed, 1);
  EXPECT_FALSE(core->is_playing());

  // A retry that fails again is told again.
  core->play_video();
  // play_video() has armed the notice again, so this error is told and the count goes from 1 to 2.
  video->handler(MediaEvent::EncounteredError);
  EXPECT_EQ(n.load_failed, 2);

  // After the first frame an error is no load failure.
  poll_interval = 0.01;
  make();
  core->load();
  // A position of 2000 ms plays the part of the first frame; after one whole monitor pass the core
  // counts the video as loaded.
  video->time = 2000;
  ASSERT_TRUE(monitor_pass());
  ASSERT_TRUE(core->is_video_loaded());
  video->handler(MediaEvent::EncounteredError);
  EXPECT_EQ(n.load_failed, 2);
}

TEST_F(CoreFixture, SeeksStopAtBothEndsAndMoveBothPlayers) {
  make({}, true);
  core->load();
  video->length = 25000;
  // From 10000 ms in a media of 25000 ms, +30000 would give 40000 and stops at 25000, -30000 would
  // give -20000 and stops at 0, and +5000 fits and gives 15000.
  struct Case {
    std::int64_t at, delta, expected;
  } cases[] = {{10000, 30000, 25000}, {10000, -30000, 0}, {10000, 5000, 15000}};
  for (const auto& c : cases) {
    video->time = c.at;
    // take() hands over the recorded calls and empties the record, so only the calls of the coming
    // seek are compared.
    video->take();
    audio->take();
    core->seek_relative(c.delta);
    EXPECT_EQ(video->take(), Calls{"time " + std::to_string(c.expected)});
    EXPECT_EQ(audio->take(), Calls{"time " + std::to_string(c.expected)});
  }
  // Each seek tells the room once, including the two that were cut off at an end.
  EXPECT_EQ(n.seek, 3);
  video->length = 0;  // unknown length: only kept from going below 0
  video->time = 1000;
  core->seek_relative(120000);
  EXPECT_EQ(video->time, 121000);
}

TEST_F(CoreFixture, RateStepsStopAtTheEndsAndStayQuiet) {
  make({}, true);
  core->load();
  // The ends 4.0 and 0.25 stay where they are. 1.3 is not one of the menu's rates, and a step up
  // from it gives 1.25, the same as from 1.0.
  struct Case {
    float from;
    bool up;
    float to;
  } cases[] = {{4.0f, true, 4.0f},  {0.25f, false, 0.25f}, {1.3f, true, 1.25f},
               {1.0f, true, 1.25f}, {1.0f, false, 0.75f},  {2.5f, true, 3.0f}};
  for (const auto& c : cases) {
    // Only the video player is moved to the starting rate; the audio player must be brought to the
    // result by the core.
    video->rate = c.from;
    core->change_playback_speed(c.up);
    EXPECT_FLOAT_EQ(video->rate, c.to) << c.from;
    EXPECT_FLOAT_EQ(audio->rate, c.to) << c.from;
    EXPECT_DOUBLE_EQ(core->playback_rate(), c.to);
  }
  EXPECT_TRUE(n.rates.empty()) << "stepping tells the room nothing";
  // Six cases give six saves, so a step that stays at an end is saved as well.
  EXPECT_EQ(n.saved_rates.size(), 6u);
  // Choosing a rate outright does tell the room, unlike stepping.
  core->set_playback_speed(1.0);
  EXPECT_EQ(n.rates, std::vector<double>{1.0});
}

TEST_F(CoreFixture, VolumeStaysWithinRangeAndIsSaved) {
  PlayerCoreOptions o;
  o.volume = 0.8;
  make(o, true);
  core->load();
  // 0.8 reaches 1.0 after two steps; the other two must not push it past 100 percent.
  for (int i = 0; i < 4; ++i) core->adjust_volume(0.1);
  EXPECT_EQ(video->volume, 100);
  EXPECT_EQ(audio->volume, 100);
  // Seven tenths down from 1.0 is 0.3. A tenth has no exact binary form, and the drift of repeated
  // steps must not show in the whole percent.
  for (int i = 0; i < 7; ++i) core->adjust_volume(-0.1);
  EXPECT_EQ(video->volume, 30) << "tenths land exactly";
  // Three steps reach 0 from 0.3 and the last two stay there; the saved value is the bounded one
  // too.
  for (int i = 0; i < 5; ++i) core->adjust_volume(-0.1);
  EXPECT_EQ(video->volume, 0);
  EXPECT_DOUBLE_EQ(n.saved_volumes.back(), 0.0);
}

TEST_F(CoreFixture, PauseHoldsAndAnEndedMediaStartsAgainFromTheStart) {
  make({}, true);
  core->load();
  video->take();
  core->pause_video();
  // A second pause must not resume playback, and each call tells the room, which gives two
  // notices.
  core->pause_video();
  EXPECT_EQ(video->take(), (Calls{"pause", "pause"})) << "never a toggle";
  EXPECT_EQ(n.pause, 2);
  EXPECT_FALSE(core->is_playing());

  // libvlc's thread reports the end; only the flag changes.
  video->state = MediaState::Ended;
  // Calling the handler here plays the part of libvlc's event thread. Calling back into libvlc
  // from its own event callback can deadlock, so the core may only note the end.
  video->handler(MediaEvent::EndReached);
  EXPECT_TRUE(video->take().empty()) << "no libvlc call from the event thread";
  EXPECT_FALSE(core->is_playing());
  core->play_video();
  // libvlc does not play an ended media again on play alone, so the core has to stop the player
  // first.
  EXPECT_EQ(video->take(), (Calls{"stop", "play"}));
  EXPECT_TRUE(core->is_playing());
  // Only play_video() told the room; the start made by load() did not.
  EXPECT_EQ(n.play, 1);
}

TEST_F(CoreFixture, MonitorReportsEveryFifteenSecondsAndRetriesFailures) {
  PlayerCoreOptions o;
  o.aid = 9;
  o.cid = 7;
  o.can_report = true;
  poll_interval = 0.01;
  make(o);
  video->time = 12500;
  core->load();
  ASSERT_TRUE(monitor_pass());
  // 12500 ms is reported as 12, the whole seconds with the rest cut off.
  EXPECT_EQ(reports(), std::vector<std::int64_t>{12}) << "first playing poll reports";
  EXPECT_TRUE(core->is_video_loaded());
  EXPECT_EQ(n.timer_stops, 1);
  // Ten seconds after the first report the next one is not yet due.
  clock += 10;
  ASSERT_TRUE(monitor_pass());
  EXPECT_EQ(reports().size(), 1u);
  // The position first: a pass between the two steps reports nothing.
  video->time = 27900;
  // The clock is now at 1015, fifteen seconds after the first report, and 27900 ms gives 27.
  clock += 5;
  ASSERT_TRUE(monitor_pass());
  EXPECT_EQ(reports(), (std::vector<std::int64_t>{12, 27}));
  report_fails = true;
  // A report is due and throws on the monitor thread; the thread has to survive it, as the later
  // passes show.
  clock += 20;
  ASSERT_TRUE(monitor_pass());
  EXPECT_EQ(reports().size(), 2u);
  report_fails = false;
  // Half a second is enough because a failed report does not count as the last one. If it did, the
  // next would come only fifteen seconds after the failure.
  clock += 0.5;
  ASSERT_TRUE(monitor_pass());
  EXPECT_EQ(reports().size(), 3u) << "a failed report is tried at the next poll";
  // The state changes before the clock moves, so no pass can find a report due while the player
  // still counts as playing.
  video->state = MediaState::Paused;
  clock += 100;
  ASSERT_TRUE(monitor_pass());
  EXPECT_EQ(reports().size(), 3u) << "only while playing";
  EXPECT_DOUBLE_EQ(core->video_position(), 27.9);
}

TEST_F(CoreFixture, LiveStreamsNeverReportAndTimeOutSooner) {
  PlayerCoreOptions o;
  o.aid = 9;
  o.cid = 7;
  o.can_report = true;
  // The options match those of the reporting test apart from this flag, so the missing reports
  // come from the stream being live.
  o.is_live = true;
  poll_interval = 0.01;
  make(o);
  core->load();
  video->time = 5000;
  ASSERT_TRUE(monitor_pass());
  // Shows that the monitor did see the stream, so the empty list below is not just a monitor that
  // has not run.
  EXPECT_DOUBLE_EQ(core->video_position(), 5.0);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(core->load_timeout(), 15);
}

TEST_F(CoreFixture, ReleaseJoinsTheMonitorThenReleasesThePlayers) {
  PlayerCoreOptions o;
  make(o, true);
  core->load();  // starts the monitor thread, parked for an hour
  video->time = 3000;
  auto started = std::chrono::steady_clock::now();
  double last = core->release();
  // The monitor sleeps for 3600 s here, so a release that waited for its next poll would go far
  // past two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
      << "the monitor is woken, not waited out";
  EXPECT_EQ(core->vlc_player(), nullptr);
  auto calls = video->take();
  ASSERT_FALSE(calls.empty());
  // Nothing may reach the player after its release, so that has to be the last call recorded.
  EXPECT_EQ(calls.back(), "released");
  EXPECT_GE(last, 0.0);
  core->play_video();  // nothing left to call
  core->seek_relative(1000);
  EXPECT_TRUE(video->take().empty());
}

TEST_F(CoreFixture, ChapterJumpMovesBothPlayersAndTellsTheRoomAtOnce) {
  make({}, true);
  core->load();
  video->take();
  audio->take();
  // Chapters are given in seconds and players are moved in milliseconds: 95.5 becomes 95500. The
  // monitor is parked for an hour, so the notice to the room comes from this call.
  core->on_chapter_jump(95.5);
  EXPECT_EQ(video->take(), Calls{"time 95500"});
  EXPECT_EQ(audio->take(), Calls{"time 95500"});
  EXPECT_EQ(n.seek, 1);
}

// ---- the context menu ----------------------------------------------------

namespace {
// Flattens only the top level of the menu, with a dash for each separator; submenu entries are
// left out.
std::vector<std::string> labels(const std::vector<PlayerMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind == PlayerMenuEntry::Kind::Separator ? "-" : e.label);
  return out;
}
}  // namespace

TEST(PlayerMenu, CompositionPerCase) {
  const Calls core{"时间跳转", "-", "播放倍速", "-", "快进快退步长", "-"};
  // Every menu holds the same middle block, so each case names only what comes before and after
  // it.
  auto with = [&](Calls head, Calls tail) {
    head.insert(head.end(), core.begin(), core.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  PlayerMenuState bare;
  EXPECT_EQ(labels(player_menu_entries(bare)), with({}, {"ESC键退出播放器"}));

  PlayerMenuState video;
  video.has_client = true;
  video.cid = 7;
  video.aid = 9;
  video.has_reader = true;
  video.reader_holds_danmaku = true;
  EXPECT_EQ(labels(player_menu_entries(video)),
            with({"发送弹幕", "弹幕列表", "-", "弹幕朗读", "-"}, {"AI视频总结", "-", "ESC键退出播放器"}));

  PlayerMenuState no_speech_reader = bare;  // a reader without speech still lists the entry
  no_speech_reader.has_reader = true;
  EXPECT_EQ(labels(player_menu_entries(no_speech_reader)), with({"弹幕朗读", "-"}, {"ESC键退出播放器"}));

  PlayerMenuState live;
  // A live stream has no danmaku list entry, and the reading entry appears here without a reader
  // because speech is available.
  live.is_live = true;
  live.room_id = 5;
  live.has_client = true;
  live.tolk_available = true;
  live.aid = 9;  // never an AI summary for a live stream
  EXPECT_EQ(labels(player_menu_entries(live)), with({"发送弹幕", "-", "弹幕朗读", "-"}, {"ESC键退出播放器"}));

  PlayerMenuState chapters = bare;
  chapters.view_points = nlohmann::json::parse(
      R"([{"content":"开头","from":0},{"content":"正片","from":"95"},{"from":"x1"},{"content":"尾","from":3600}])");
  auto entries = player_menu_entries(chapters);
  EXPECT_EQ(labels(entries), with({}, {"ESC键退出播放器", "-", "章节跳转"}));
  // The chapter submenu is the last entry. Its four points try a number, a number in a string, a
  // start that cannot be read and a start of one hour.
  const auto& sub = entries.back().children;
  ASSERT_EQ(sub.size(), 4u);
  EXPECT_EQ(sub[0].label, "开头：00:00");
  EXPECT_EQ(sub[1].label, "正片：01:35");
  EXPECT_DOUBLE_EQ(sub[1].value, 95);
  // A point without a title is named after its place in the list, and the unreadable start "x1"
  // counts as 0.
  EXPECT_EQ(sub[2].label, "章节3：00:00");
  // Minutes do not turn into hours: 3600 s is shown as 60:00.
  EXPECT_EQ(sub[3].label, "尾：60:00");
}

TEST(PlayerMenu, TicksFollowRateStepAndEscFlag) {
  PlayerMenuState s;
  s.has_player = true;
  // A little off 1.5 on purpose: the tick goes to a rate that is close enough, not only to an
  // equal one.
  s.current_rate = 1.495;
  s.current_step_index = 2;
  s.esc_exit_enabled = true;
  auto entries = player_menu_entries(s);
  // These point into `entries`, which must stay unchanged while they are used.
  const PlayerMenuEntry *rates = nullptr, *steps = nullptr, *esc = nullptr;
  for (const auto& e : entries) {
    if (e.label == "播放倍速") rates = &e;
    if (e.label == "快进快退步长") steps = &e;
    if (e.label == "ESC键退出播放器") esc = &e;
  }
  ASSERT_TRUE(rates && steps && esc);
  Calls rate_labels, ticked;
  for (const auto& r : rates->children) {
    rate_labels.push_back(r.label);
    if (r.checked) ticked.push_back(r.label);
  }
  EXPECT_EQ(rate_labels, (Calls{"0.25x", "0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "1.75x", "2.0x",
                                "2.5x", "3.0x", "4.0x"}));
  EXPECT_EQ(ticked, Calls{"1.5x"});
  ASSERT_EQ(steps->children.size(), 4u);
  EXPECT_EQ(steps->children[2].label, "30秒");
  EXPECT_TRUE(steps->children[2].checked);
  EXPECT_FALSE(steps->children[1].checked);
  EXPECT_TRUE(esc->checked);

  // current_rate is still 1.495 but no longer counts without a player.
  s.has_player = false;  // no player: 1.0 is ticked
  for (const auto& e : player_menu_entries(s)) {
    if (e.label != "播放倍速") continue;
    for (const auto& r : e.children) EXPECT_EQ(r.checked, r.label == "1.0x");
  }
}
