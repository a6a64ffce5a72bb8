// The audio player over real libvlc without a display: a guarded loopback
// stream plays only with its headers (the decoded sound is written by the
// file audio output), and stopping sends the last position to the service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/temp_home.h"
#include "playback/audio_player.h"
#include "scripted_media.h"
#include "service/bili_api.h"
#include "support/fake_service.h"

using namespace vorlent::playback;
using vorlent::testing::eventually;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;
using vorlent::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Plays a tone made by ffmpeg through a real libvlc player, fetched from a loopback server that
// counts the requests it allows and refuses. MediaRig ties the parts together: it makes the tone
// in a temporary home, starts the server with it and builds players that write their sound into a
// file. The tests judge by the server's counts, the sound bytes in that file, the player's own
// state and the requests a fake service recorded. Playback goes on in the background, so they wait
// with eventually before they check.
const std::string kReferer = "https://www.bilibili.com/video/BV1xx411c7mD";
const std::string kAgent = "VorlentAudioTest/1.0";

// Eight seconds of tone as AAC in MP4, made by ffmpeg.
std::string make_tone(const fs::path& dir) {
  auto path = dir / "tone.m4a";
  // faststart puts the MP4 index at the front of the file, so playback can begin before the whole
  // body has been fetched.
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 8 "
                    "-c:a aac -movflags +faststart '" + path.string() + "'";
  // A failed ffmpeg run gives an empty string. MediaRig then makes no server, so a test must check
  // tone before it touches server.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

// Answers 403 unless both stream headers are the expected ones.
class GuardedAudio {
 public:
  explicit GuardedAudio(std::string body) : body_(std::move(body)) {
    server_.Get("/tone.m4a", [this](const httplib::Request& req, httplib::Response& res) {
      // get_header_value answers an empty string for a missing header, so a request without one is
      // refused just like one with a wrong value.
      bool ok = req.get_header_value("Referer") == kReferer && req.get_header_value("User-Agent") == kAgent;
      {
        std::lock_guard lock(m_);
        (ok ? allowed_ : refused_)++;
      }
      if (!ok) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return;
      }
      res.status = 200;
      res.set_content(body_, "audio/mp4");
    });
    // Binding comes before the listening thread starts, so the port that url() needs is fixed by
    // the time the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    eventually([this] { return server_.is_running(); });
  }
  ~GuardedAudio() {
    // stop must come before join: the thread sits in listen_after_bind until the server is
    // stopped, and join would wait for it without end.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tone.m4a"; }
  int allowed() const {
    std::lock_guard lock(m_);
    return allowed_;
  }
  int refused() const {
    std::lock_guard lock(m_);
    return refused_;
  }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  int allowed_ = 0, refused_ = 0;
};

struct MediaRig {
  // The order of the members matters: make_tone writes into home, so home must be built first, and
  // the server is taken down before the folder goes.
  TempHome home;
  std::string tone = make_tone(home.path());
  std::unique_ptr<GuardedAudio> server;
  MediaRig() {
    if (!tone.empty()) server = std::make_unique<GuardedAudio>(tone);
  }
  // The player's own options, then quiet headless output into a file; libvlc
  // is set up at the first track, as in the program.
  std::shared_ptr<AudioPlayer> player(const fs::path& audio_out) {
    auto args = audio_instance_args();
    for (const char* a : {"--quiet", "--avcodec-hw=none", "--vout=vdummy", "--network-caching=300", "--aout=afile"})
      args.emplace_back(a);
    args.push_back("--audiofile-file=" + audio_out.string());
    return AudioPlayer::create(make_vlc_backend_on_first_use(args));
  }
};

// Bytes of sound after the WAV header that are not silence.
size_t sound_bytes(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  size_t n = 0;
  // 44 bytes is the length of a plain PCM WAV header. A missing or shorter file gives 0, so the
  // refused run passes whether or not an output file was made.
  for (size_t i = 44; i < data.size(); ++i)
    if (data[i] != 0) ++n;
  return n;
}

AudioHeaders stream_headers() { return {{"Referer", kReferer}, {"User-Agent", kAgent}}; }

}  // namespace

TEST(AudioPlayerMedia, GuardedStreamPlaysOnlyWithItsHeaders) {
  MediaRig rig;
  ASSERT_FALSE(rig.tone.empty()) << "ffmpeg could not make the fixture";

  auto refused_out = rig.home.path() / "refused.wav";
  auto bare = rig.player(refused_out);
  ASSERT_NE(bare->vlc_player(), nullptr);
  bare->play_audio_stream(rig.server->url(), "无头");
  // Both halves are needed: a player that has not started yet is not playing either, so the
  // refusal count shows that the request was really made.
  EXPECT_TRUE(eventually([&] { return rig.server->refused() > 0 && !bare->is_playing(); }));
  bare->cleanup();
  EXPECT_EQ(rig.server->allowed(), 0);
  EXPECT_EQ(sound_bytes(refused_out), 0u);

  auto played_out = rig.home.path() / "played.wav";
  auto player = rig.player(played_out);
  ASSERT_TRUE(player->play_audio_stream(rig.server->url(), "有头", stream_headers()));
  ASSERT_TRUE(eventually([&] { return player->vlc_player()->get_time() > 1500; }, std::chrono::seconds(15)));
  EXPECT_TRUE(player->is_playing());
  EXPECT_EQ(player->current_title(), "有头");
  player->cleanup();
  EXPECT_GT(rig.server->allowed(), 0);
  // At 44100 samples a second, 1.5 seconds hold 66150 samples, so 10000 bytes that are not zero is
  // a low bar for a real tone.
  EXPECT_GT(sound_bytes(played_out), 10000u);
}

TEST(AudioPlayerMedia, ProgressIsReportedWhilePlayingAndOnStop) {
  MediaRig rig;
  ASSERT_FALSE(rig.tone.empty()) << "ffmpeg could not make the fixture";
  FakeService fake;
  FakeRuntime rt;
  fake.post("/x/v2/history/report", Reply::envelope(0));
  auto client = std::make_shared<vorlent::service::BiliClient>(std::nullopt, 4, 0.5, rt.runtime(), fake.config());
  client->set_cookies_from_dict({{"bili_jct", "csrf-value"}, {"SESSDATA", "s"}});

  auto player = rig.player(rig.home.path() / "out.wav");
  player->set_report_interval(1.0);
  ASSERT_TRUE(player->play_audio_stream(rig.server->url(), "t", stream_headers(), 0, 170001, 279786, client));
  ASSERT_TRUE(eventually([&] { return fake.count("/x/v2/history/report") >= 1; }, std::chrono::seconds(15)));
  ASSERT_TRUE(eventually([&] { return player->vlc_player()->get_time() > 3000; }, std::chrono::seconds(15)));
  size_t before = fake.count("/x/v2/history/report");
  // Whole seconds, cut off. The track plays on until stop, so a reading of 3990 ms gives 3 while
  // the report may already say 4; hence the range from at to at + 1.
  std::int64_t at = player->vlc_player()->get_time() / 1000;
  player->stop();
  EXPECT_FALSE(player->is_playing());
  ASSERT_TRUE(eventually([&] { return fake.count("/x/v2/history/report") > before; }));
  auto last = fake.requests_to("/x/v2/history/report").back();
  EXPECT_EQ(last.param("aid"), "170001");
  EXPECT_EQ(last.param("cid"), "279786");
  EXPECT_EQ(last.param("csrf"), "csrf-value");
  std::int64_t progress = std::stoll(last.param("progress"));
  EXPECT_GE(progress, at);
  EXPECT_LE(progress, at + 1);
  // Stopped: no more reports, and a stop at no track sends none.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  size_t after = fake.count("/x/v2/history/report");
  player->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake.count("/x/v2/history/report"), after);
  EXPECT_EQ(after, before + 1);
  player->cleanup();
}
