// The room's commands on a real built-in player window (real libvlc, a clip
// made by ffmpeg), and the window's own notices going to the room.
#include <wx/button.h>

#include "media_fixture.h"
#include "playback/audio_player.h"
#include "playback/ui/main_player_window.h"
#include "support/list_window.h"
#include "joined_room.h"
#include "support/ws_test_server.h"
#include "sync/ui/sync_feature.h"

using namespace vorlent;
using namespace vorlent::testing;
using namespace std::chrono_literals;

namespace {

// Plays a generated clip in real players while a loopback room server pushes command frames at
// them, and checks that the player obeys and that obeying sends nothing back to the room. SetUp
// builds the chain in order: server and clip, main window, join, then a player that must already
// be playing. The tests speak for the room through from_room and look at what the client sent
// through count_of. The server keeps the frames of the whole connection, so counts cover
// everything since the join.
struct RoomPlayer : ListWindow {
  std::unique_ptr<WsTestServer> server;
  std::string clip = test::make_clip(20.0);
  std::unique_ptr<test::GuardedMediaServer> media;
  playback::MainPlayerWindow* window = nullptr;

  void SetUp() override {
    ListWindow::SetUp();
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
    server = room_server_joining_all();
    ASSERT_FALSE(clip.empty());
    media = std::make_unique<test::GuardedMediaServer>(clip);
    ASSERT_TRUE(open(false));
    auto& room = frame->sync();
    point_room_at(room, fake, server->port());
    dialogs->text_answer = u8("abc");
    room.on_sync_join();
    ASSERT_TRUE(pump_until([&] { return room.sync_enabled.load(); }, 5000));
    // A join sends three frames straight away: join, get_messages and a first heartbeat. The next
    // heartbeat is 60 s off, so a fourth frame can only come from something the test does.
    ASSERT_TRUE(server->wait_for_frames(0, 3, 3s));

    playback::PlayerOpenArgs args;
    args.video_url = media->url();
    args.title = "clip";
    args.headers = {{"Referer", test::kReferer}, {"User-Agent", test::kUserAgent}};
    // Dummy audio output and software decoding let the clip play without a sound device or a
    // hardware decoder.
    args.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
    args.dialogs = std::make_shared<RecordingDialogs>();
    window = frame->playback().open_player_window(std::move(args));
    ASSERT_NE(window, nullptr);
    // Playing alone is not enough: the tests compare positions, so the clock has to have moved
    // past 0 before the first command.
    ASSERT_TRUE(pump_until([&] {
      return window->vlc_player() && window->vlc_player()->get_state() == playback::MediaState::Playing &&
             window->vlc_player()->get_time() > 0;
    }, 15000));
  }
  std::size_t count_of(const std::string& type) {
    std::size_t n = 0;
    // A starts-with test: rfind from position 0 matches only when type is the first key, written
    // as {"type": "pause". The bool adds 0 or 1.
    for (auto& f : server->frames(0)) n += f.data.rfind("{\"type\": \"" + type + "\"", 0) == 0;
    return n;
  }
  std::int64_t time_ms() { return window->vlc_player()->get_time(); }
  void from_room(const std::string& frame) { server->send(0, frame, true); }
};

TEST_F(RoomPlayer, RoomCommandsActOnTheWindowAndNothingGoesBack) {
  from_room(R"({"type": "pause", "currentTime": 5.0})");
  // Frames carry seconds and the player reports milliseconds, so 5.0 becomes 5000. The seek below
  // runs while still paused, which keeps its position steady enough for a 300 ms margin.
  ASSERT_TRUE(pump_until([&] { return !window->is_playing() && std::llabs(time_ms() - 5000) < 300; }, 5000))
      << time_ms();
  from_room(R"({"type": "seek", "currentTime": 8.5})");
  ASSERT_TRUE(pump_until([&] { return std::llabs(time_ms() - 8500) < 300; }, 5000)) << time_ms();
  from_room(R"({"type": "rate", "rate": 1.5})");
  ASSERT_TRUE(pump_until([&] { return window->playback_rate() == 1.5; }, 3000));
  from_room(R"({"type": "play", "currentTime": 3.0, "timestamp": 1})");
  ASSERT_TRUE(pump_until([&] { return window->is_playing(); }, 5000));
  // Type "audio" is for the audio-only player, not this window.
  from_room(R"({"type": "pause", "currentTime": 1.0, "playerType": "audio"})");
  // Nothing visible happens when a frame is ignored, so the loop runs for a while to give a wrong
  // pause time to show.
  pump(300);
  EXPECT_TRUE(window->is_playing());

  // A burst of positions: the window lands on the last after a few applies.
  const int before = frame->sync().applied_commands();
  // The targets cycle through 1 to 10 s, so none of these 499 asks for the 15 s of the last frame.
  for (int i = 0; i < 499; ++i) from_room(R"({"type": "seek", "currentTime": )" + std::to_string(1 + i % 10) + "}");
  from_room(R"({"type": "seek", "currentTime": 15.0})");
  ASSERT_TRUE(pump_until([&] { return std::llabs(time_ms() - 15000) < 600; }, 8000)) << time_ms();
  pump(300);
  const int applies = frame->sync().applied_commands() - before;
  EXPECT_LT(applies, 100) << "every frame applied on its own";
  EXPECT_GE(applies, 1);
  // libvlc may still report an earlier seek of the burst that its demuxer was
  // finishing on a loaded machine; the position it settles on is the last.
  EXPECT_TRUE(pump_until([&] { return time_ms() > 14000; }, 8000)) << time_ms();

  // Checked before the user's own pause below, which adds one pause frame on purpose.
  for (const char* type : {"play", "pause", "seek", "rate"}) EXPECT_EQ(count_of(type), 0u) << type;

  // The user's own pause does reach the room.
  window->pause_video();
  // The fourth frame, after the three of the join.
  ASSERT_TRUE(server->wait_for_frames(0, 4, 3s));
  ASSERT_TRUE(pump_until([&] { return count_of("pause") == 1; }, 3000));

  from_room(R"({"type": "close"})");
  ASSERT_TRUE(pump_until([&] { return frame->playback().current_player_window == nullptr; }, 3000));
  pump(300);
}

// Closing the built-in window releases the audio player, so the audio player
// is started once the window has gone.
TEST_F(RoomPlayer, VideoTypeDrivesTheAudioPlayerWithoutAWindow) {
  frame->playback()._close_current_player();
  pump(300);
  // Set before play_audio_stream so that the backend made for it uses dummy outputs.
  playback::set_audio_backend_factory([] {
    auto args = playback::audio_instance_args();
    for (const char* a : {"--quiet", "--avcodec-hw=none", "--vout=vdummy", "--aout=adummy"})
      args.emplace_back(a);
    return playback::make_vlc_backend_on_first_use(args);
  });
  ASSERT_TRUE(playback::play_audio_stream(media->url(), "t",
                                          {{"Referer", test::kReferer}, {"User-Agent", test::kUserAgent}}));
  auto audio = playback::get_audio_player();
  ASSERT_TRUE(pump_until([&] { return audio->vlc_player() && audio->is_playing() && audio->vlc_player()->get_time() > 0; }, 15000));

  from_room(R"({"type": "pause", "currentTime": 6.0, "playerType": "audio"})");
  ASSERT_TRUE(pump_until([&] { return !audio->is_playing(); }, 5000));
  // No playerType here or in the seek: with no window open, both still reach the audio player.
  from_room(R"({"type": "play", "currentTime": 2.0, "timestamp": 1})");
  ASSERT_TRUE(pump_until([&] { return audio->is_playing(); }, 5000));
  from_room(R"({"type": "seek", "currentTime": 10.0})");
  // The player is running, so its position drifts past 10000 while being polled; hence 600 ms
  // rather than 300.
  ASSERT_TRUE(pump_until([&] { return std::llabs(audio->vlc_player()->get_time() - 10000) < 600; }, 5000))
      << audio->vlc_player()->get_time();
  pump(300);
  for (const char* type : {"play", "pause", "seek", "close"}) EXPECT_EQ(count_of(type), 0u) << type;
  // The audio player and its factory are reached through free functions, not held by the fixture,
  // so the test puts them back itself.
  playback::cleanup_audio_player();
  playback::set_audio_backend_factory(nullptr);
}

}  // namespace
