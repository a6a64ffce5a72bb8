// F7 to F10 and the playback modes of the settings menu on the shared audio
// player: real libvlc (no sound card) on a tone served from loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "playback/audio_player.h"
#include "playback/media_backend.h"
#include "settings/ui/settings_menu_feature.h"
#include "support/list_window.h"
#include "support/temp_folder.h"

namespace vorlent::testing {
namespace {

namespace fs = std::filesystem;

// Has ffmpeg encode a sine tone to a temporary file and returns its bytes. An empty string means
// the command failed, which `ToneServer::ok` later turns into a clear test failure.
std::string make_tone(double seconds) {
  const TempFolder dir("tone");
  // The name carries the length in tenths of a second, so 20 gives `tone_200.m4a` and 1 gives
  // `tone_10.m4a`.
  auto path = dir / ("tone_" + std::to_string(static_cast<int>(seconds * 10)) + ".m4a");
  // `+faststart` moves the MP4 index to the front of the file, so a player reading over HTTP can
  // begin before it has the end.
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                    std::to_string(seconds) + " -c:a aac -movflags +faststart '" + path.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

class ToneServer {
 public:
  ToneServer() : long_(make_tone(20)), short_(make_tone(1)) {
    server_.Get(R"(/(long|short)\.m4a)", [this](const httplib::Request& req, httplib::Response& res) {
      res.status = 200;
      res.set_content(req.matches[1] == "long" ? long_ : short_, "audio/mp4");
    });
    // The port is bound before the thread starts, so `port_` is already final when a test calls
    // `url`. The system picks a free port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // `listen_after_bind` blocks until the server is stopped, so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    pump_until([this] { return server_.is_running(); }, 3000);
  }
  ~ToneServer() {
    // Stopping must come before the join: it makes the listening call return, and without it the
    // join would wait forever.
    server_.stop();
    thread_.join();
  }
  bool ok() const { return !long_.empty() && !short_.empty(); }
  std::string url(const char* name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name + ".m4a";
  }

 private:
  // Both tones are complete before the server thread starts and are not changed afterwards, so the
  // handler can read them without a lock.
  std::string long_, short_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct AudioKeys : ListWindow {
  static void SetUpTestSuite() {
    ListWindow::SetUpTestSuite();
    // The file output has a volume libvlc reports back (the dummy one has
    // none); the sound goes to a file no one reads.
    static const TempFile sink_file("sink", "sink.wav");
    // Static because the factory below may be called long after this function has returned. A
    // lambda can use a static local without capturing it.
    static const std::string sink = sink_file.string();
    playback::set_audio_backend_factory([] {
      auto args = playback::audio_instance_args();
      for (const char* a : {"--quiet", "--avcodec-hw=none", "--vout=vdummy", "--no-video", "--aout=afile"})
        args.emplace_back(a);
      args.push_back("--audiofile-file=" + sink);
      return playback::make_vlc_backend_on_first_use(args);
    });
  }
  ToneServer tones;

  // Goes through the menu's own handlers; anything but "audio" selects the built-in player.
  void choose_player(const char* handler) {
    auto& s = frame->settings_menu();
    if (std::string(handler) == "audio") s.on_player_audio();
    else s.on_player_builtin();
  }
  std::shared_ptr<playback::AudioPlayer> play(const char* name) {
    auto player = playback::get_audio_player();
    // An EXPECT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(player->play_audio_stream(tones.url(name), "tone"));
    return player;
  }
  playback::MediaState state(const std::shared_ptr<playback::AudioPlayer>& p) {
    auto mp = p->vlc_player();
    // Before a media player exists the state reads as `NothingSpecial`, so the waiting loops can
    // poll at any time without touching a null pointer.
    return mp ? mp->get_state() : playback::MediaState::NothingSpecial;
  }
};

TEST_F(AudioKeys, VolumeKeysStepTheSharedPlayerWithinItsScale) {
  ASSERT_TRUE(open(false));
  // Before a track the player keeps the volume itself (with this file
  // output libvlc reports no volume while a track plays).
  auto player = playback::get_audio_player();
  struct Case {
    const char* mode;
    double before;
    unsigned key;
    double after;
  };
  // One key press moves the volume by 0.05 and stops at the ends: 0.03 - 0.05 gives 0.0, and 0.98
  // + 0.05 gives 1.0. In built-in mode the keys leave 0.5 as it is.
  const Case cases[] = {
      {"audio", 0.03, GDK_KEY_F9, 0.0},  {"audio", 0.0, GDK_KEY_F9, 0.0},
      {"audio", 0.98, GDK_KEY_F10, 1.0}, {"audio", 0.5, GDK_KEY_F10, 0.55},
      {"audio", 0.5, GDK_KEY_F9, 0.45},  {"builtin", 0.5, GDK_KEY_F9, 0.5},
      {"builtin", 0.5, GDK_KEY_F10, 0.5},
  };
  for (const auto& c : cases) {
    choose_player(c.mode);
    player->set_volume(c.before);
    key(c.key);
    // The steps are binary fractions only approximately, so the values are compared with a small
    // tolerance.
    EXPECT_NEAR(player->get_volume(), c.after, 1e-9) << c.mode << " " << c.before << " key " << c.key;
  }
}

TEST_F(AudioKeys, PauseAndStopKeysActOnlyInAudioMode) {
  ASSERT_TRUE(tones.ok()) << "ffmpeg could not make the tone";
  ASSERT_TRUE(open(false));
  choose_player("builtin");
  // The 20-second tone keeps playing through all the checks, so a stop can be put down to the key
  // and not to the end of the track.
  auto player = play("long");
  ASSERT_TRUE(pump_until([&] { return state(player) == playback::MediaState::Playing; }, 8000));

  key(GDK_KEY_F7);
  key(GDK_KEY_F8);
  // Nothing is expected to happen, so there is no event to wait for; this leaves time for a key
  // that did act to show its effect.
  pump(300);
  EXPECT_EQ(state(player), playback::MediaState::Playing) << "F7 and F8 in built-in mode do nothing";
  EXPECT_TRUE(player->is_playing());

  choose_player("audio");
  key(GDK_KEY_F7);
  EXPECT_TRUE(pump_until([&] { return state(player) == playback::MediaState::Paused; }, 3000));
  // The same key resumes: F7 toggles between paused and playing.
  key(GDK_KEY_F7);
  EXPECT_TRUE(pump_until([&] { return state(player) == playback::MediaState::Playing; }, 3000));
  key(GDK_KEY_F8);
  EXPECT_TRUE(pump_until([&] { return !player->is_playing(); }, 3000));
}

TEST_F(AudioKeys, SequentialPlaysTheNextRowAtTheEndAndDefaultStopsThat) {
  ASSERT_TRUE(tones.ok()) << "ffmpeg could not make the tone";
  ASSERT_TRUE(open(false));
  show_rows("search", {{{"title", "第一"}, {"bvid", "BV1aaaaaaaaa"}, {"cid", 11}},
                       {{"title", "第二"}, {"bvid", "BV1bbbbbbbbb"}, {"cid", 22}},
                       {{"title", "第三"}, {"bvid", "BV1ccccccccc"}, {"cid", 33}}});
  choose_player("audio");
  frame->settings_menu().on_playback_sequential();
  // The track is started directly on the player and not from a row, so the cursor tells the list
  // where "next" counts from: row 0 leads to row 1.
  put_cursor(0);
  auto player = play("short");
  ASSERT_TRUE(pump_until([&] { return shell().list->selected_index() == 1; }, 10000))
      << "the end of the track moved on to the next row";
  EXPECT_EQ(player->playback_mode(), "sequential");

  frame->settings_menu().on_playback_default();
  EXPECT_EQ(player->playback_mode(), "default");
  // The sequential run left the cursor on row 1; it has to be back on row 0 for the last check to
  // mean anything.
  put_cursor(0);
  player = play("short");
  // A second's track may pass whole between two looks on a loaded machine:
  // its end shows it played.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto s = state(player);
        return s == playback::MediaState::Playing || s == playback::MediaState::Ended;
      },
      8000))
      << "the track began";
  ASSERT_TRUE(pump_until([&] { return !player->is_playing(); }, 8000)) << "the track ended";
  // A move to the next row would come shortly after the end of the track, so the test waits a
  // little before it checks that the cursor stayed.
  pump(800);
  EXPECT_EQ(shell().list->selected_index(), 0) << "default stops at the end";
}

}  // namespace
}  // namespace vorlent::testing
