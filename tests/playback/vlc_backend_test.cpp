// The libvlc backend against real libvlc, without a display: a guarded
// loopback stream plays only with the right headers, pause holds, and an
// ended media plays again after stop.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "playback/media_backend.h"

using namespace vorlent::playback;
using namespace vorlent::test;
using namespace std::chrono_literals;

namespace {

// Dummy audio and video outputs and software decoding let libvlc play in full on a machine with no
// sound device, screen or graphics card.
std::vector<std::string> headless_args() {
  return {"--aout=adummy", "--avcodec-hw=none", "--quiet", "--vout=vdummy", "--no-video-title-show"};
}

// libvlc reports its events from its own threads while the test polls from another, so both
// methods take the lock.
struct EventLog {
  std::mutex mutex;
  std::vector<MediaEvent> events;
  void add(MediaEvent e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  // The list is never cleared: an event seen once stays seen, so this cannot show that it came a
  // second time.
  bool saw(MediaEvent e) {
    std::lock_guard lock(mutex);
    for (auto x : events)
      if (x == e) return true;
    return false;
  }
};

struct VlcBackendTest : ::testing::Test {
  void SetUp() override {
    clip = make_clip(2.0);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    server = std::make_unique<GuardedMediaServer>(clip);
    backend = make_vlc_backend(headless_args());
    ASSERT_TRUE(backend);
    player = backend->new_player();
    ASSERT_TRUE(player);
    // The handler writes to the fixture's log, so the player must not outlive it.
    player->set_event_handler([this](MediaEvent e) { log.add(e); });
  }
  // Members are destroyed in reverse order, which would take the log away before the player that
  // still reports to it. Resetting here ends the player first, then the backend it came from.
  void TearDown() override {
    player.reset();
    backend.reset();
  }
  std::string clip;
  std::unique_ptr<GuardedMediaServer> server;
  std::shared_ptr<MediaBackend> backend;
  std::unique_ptr<MediaPlayer> player;
  EventLog log;
};

}  // namespace

// The scheme is compared without regard to case and must match whole, so httpx fails; a scheme
// without a host fails too.
TEST(PlayableUrl, OnlyHttpAndHttps) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1/a.mp4", true},  {"https://upos.example/x.m4s?e=1", true},
      {"HTTPS://host/x", true},           {"file:///etc/passwd", false},
      {"/tmp/clip.mp4", false},           {"ftp://host/x", false},
      {"rtsp://host/x", false},           {"screen://", false},
      {"http://", false},                 {"", false},
      {"javascript:alert(1)", false},     {"httpx://host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_playable_url(c.url), c.ok) << c.url;
}

TEST_F(VlcBackendTest, RefusesNonHttpUrlsBeforeLibvlcSeesThem) {
  EXPECT_FALSE(player->set_media("file:///etc/hostname", {}));
  // What play() returns without a media is left open; only a player that really plays would be
  // wrong.
  EXPECT_FALSE(player->play() && player->get_state() == MediaState::Playing);
}

TEST_F(VlcBackendTest, PlaysWithTheStreamHeadersAndPausesWithoutToggling) {
  ASSERT_TRUE(player->set_media(server->url(), stream_options()));
  ASSERT_TRUE(player->set_volume(80));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(wait_for([&] { return player->get_state() == MediaState::Playing && player->get_time() > 0; }));
  EXPECT_TRUE(log.saw(MediaEvent::Playing));
  EXPECT_GT(server->served_ok(), 0);
  for (const auto& r : server->requests()) {
    EXPECT_EQ(r.referer, kReferer);
    EXPECT_EQ(r.user_agent, kUserAgent);
  }
  // The length may become known only after the start, hence the wait; 1500 ms leaves slack below
  // the 2 s of the clip.
  EXPECT_TRUE(wait_for([&] { return player->get_length() > 1500; }));

  // set_pause(true) twice stays paused: it never toggles back to playing.
  player->set_pause(true);
  ASSERT_TRUE(wait_for([&] { return player->get_state() == MediaState::Paused; }));
  player->set_pause(true);
  // A toggle would take effect a little later, so the state is read after a pause and not straight
  // away.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player->get_state(), MediaState::Paused);

  ASSERT_TRUE(player->set_rate(1.5f));
  EXPECT_NEAR(player->get_rate(), 1.5f, 0.01f);
}

TEST_F(VlcBackendTest, WrongHeadersEndInAnError) {
  ASSERT_TRUE(player->set_media(server->url(), {"http-referrer=https://elsewhere.example",
                                                "http-user-agent=Other/1.0"}));
  // The result is ignored because the refusal arrives later, as an event, once the server has
  // answered.
  player->play();
  ASSERT_TRUE(wait_for([&] { return log.saw(MediaEvent::EncounteredError); }));
  EXPECT_NE(player->get_state(), MediaState::Playing);
  EXPECT_EQ(server->served_ok(), 0);
  ASSERT_FALSE(server->requests().empty());
  // The status proves that the server was reached and refused, and that the error was no failed
  // connection.
  EXPECT_EQ(server->requests().front().status, 403);
}

TEST_F(VlcBackendTest, AnEndedMediaPlaysAgainAfterStop) {
  ASSERT_TRUE(player->set_media(server->url(), stream_options()));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(wait_for([&] { return player->get_state() == MediaState::Ended; }, 15s));
  EXPECT_TRUE(log.saw(MediaEvent::EndReached));
  // Without the stop an ended libvlc player does not start again.
  player->stop();
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(wait_for([&] { return player->get_state() == MediaState::Playing; }));
  // A time below 1500 ms shows that the 2 s clip began anew and that no old end position is being
  // reported.
  EXPECT_TRUE(wait_for([&] { auto t = player->get_time(); return t > 0 && t < 1500; }));
}

namespace {
// libvlc's plugins this process has loaded so far.
int loaded_vlc_plugins() {
  // Counts mapped regions, not files: one plugin usually has several lines, so only zero or more
  // than zero has a meaning.
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find("/vlc/plugins/") != std::string::npos) ++n;
  return n;
}
}  // namespace

// The audio player's backend: nothing of libvlc until the first stream, and
// what was set before reaches the player made then.
TEST(VlcBackendOnFirstUse, MakesLibvlcAtTheFirstStreamWithTheSettingsGivenBefore) {
  const std::string clip = make_clip(2.0);
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  GuardedMediaServer server(clip);
  auto backend = make_vlc_backend_on_first_use(headless_args());
  ASSERT_TRUE(backend);
  auto player = backend->new_player();
  ASSERT_TRUE(player);
  EventLog log;
  player->set_event_handler([&log](MediaEvent e) { log.add(e); });
  // There is no libvlc player yet; the values are kept and handed over when the first stream makes
  // one.
  EXPECT_TRUE(player->set_volume(35));
  EXPECT_TRUE(player->set_rate(1.5f));
  // What a fresh player answers, without making one.
  EXPECT_EQ(player->get_state(), MediaState::NothingSpecial);
  EXPECT_EQ(player->get_time(), -1);
  EXPECT_FALSE(player->is_playing());
  EXPECT_NEAR(player->get_rate(), 1.5f, 0.01f);
  // Neither call may bring libvlc up, though both are meaningful only for a running player.
  player->set_pause(true);
  player->stop();
  // The map covers the whole process, so plugins still loaded by an earlier test in it would count
  // as well.
  EXPECT_EQ(loaded_vlc_plugins(), 0);

  ASSERT_TRUE(player->set_media(server.url(), stream_options()));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(wait_for([&] { return player->get_state() == MediaState::Playing && player->get_time() > 0; }));
  EXPECT_GT(loaded_vlc_plugins(), 0);
  EXPECT_TRUE(log.saw(MediaEvent::Playing));
  // (The dummy audio output keeps no volume, so only the rate shows here.)
  EXPECT_NEAR(player->get_rate(), 1.5f, 0.01f);
  EXPECT_GT(server.served_ok(), 0);
  // Released before the log goes out of scope, since its handler holds a reference to it.
  player.reset();
  backend.reset();
}
