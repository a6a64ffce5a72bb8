// The fake service run on its own with the demo's data set (demo_data.h), a
// short clip made at start that the play addresses point at, the upload
// line, a live danmaku server and a watch-together room server, each on
// loopback. Writes the host override for the program to the path given and
// serves until interrupted.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "demo/demo_data.h"
#include "demo/demo_room.h"
#include "support/demo_media.h"
#include "support/fake_service.h"
#include "support/fake_upload.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"

using nlohmann::json;
using vorlent::testing::DemoMedia;
using vorlent::testing::FakeService;
using vorlent::testing::FakeUpload;
using vorlent::testing::WsTestServer;
using Action = WsTestServer::Action;

namespace {

// A room's danmaku: the auth answered with the greeting after it, each
// heartbeat answered with the popularity, and a danmaku of the sample every
// couple of seconds to the connections that have sent their auth.
class LiveDanmakuServer {
 public:
  LiveDanmakuServer() : state_(std::make_shared<State>()), server_(script(state_)) {
    ticker_ = std::thread([this] { tick(); });
  }
  ~LiveDanmakuServer() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->cv.notify_all();
    ticker_.join();
  }
  int port() const { return server_.port(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::size_t> authed;
    bool stop = false;
  };

  static WsTestServer::Script script(std::shared_ptr<State> state) {
    WsTestServer::Script s;
    s.on_frame = [state](std::size_t connection, std::size_t index, const WsTestServer::Frame&) {
      if (index == 0) {
        {
          std::lock_guard lock(state->mutex);
          state->authed.insert(connection);
        }
        return WsTestServer::Actions{Action::send(vorlent::demo::live_auth_reply()),
                                     Action::send(vorlent::demo::live_danmaku_packet("欢迎来到演示直播间", "演示主播"))};
      }
      return WsTestServer::Actions{Action::send(vorlent::demo::live_heartbeat_reply())};
    };
    return s;
  }
  void tick() {
    static const char* kTexts[] = {"前排", "主播好", "这是演示弹幕", "666", "晚上好"};
    std::size_t n = 0;
    std::unique_lock lock(state_->mutex);
    while (!state_->cv.wait_for(lock, std::chrono::seconds(2), [this] { return state_->stop; })) {
      const std::string text = kTexts[n % std::size(kTexts)];
      const std::string packet = vorlent::demo::live_danmaku_packet(text, "观众" + std::to_string(n % 7 + 1));
      // Connections that went are skipped by the server.
      for (std::size_t c : state_->authed) server_.send(c, packet);
      ++n;
    }
  }

  std::shared_ptr<State> state_;
  WsTestServer server_;
  std::thread ticker_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OVERRIDE_FILE\n", argv[0]);
    return 2;
  }
  // Waited for below instead of ending the process at once.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // Made before the override is written, so the first play finds it; locked
  // while the service runs, as its certificate's folder is, so that no test
  // run takes it for abandoned.
  const vorlent::testing::TempFolder folder("demo-media");
  DemoMedia media(folder.path());
  if (!media.ok()) std::fprintf(stderr, "[WARN] ffmpeg could not make the demo clip; videos will not play\n");
  FakeService fake;
  vorlent::demo::load_data_set(fake, media.ok() ? &media : nullptr);
  FakeUpload upload(fake);
  LiveDanmakuServer live;
  WsTestServer room(vorlent::demo::room_script());

  const std::string self = "127.0.0.1:" + std::to_string(fake.port());
  json pins = json::object();
  for (const auto& [host, target] : fake.config()->pins) pins[host] = target;
  pins[vorlent::demo::kCdnHost] = self;
  for (const auto& host : vorlent::demo::live_danmaku_hosts()) pins[host] = "127.0.0.1:" + std::to_string(live.port());
  pins[vorlent::demo::kSyncHost] = "127.0.0.1:" + std::to_string(room.port());
  json doc = {{"pins", pins},
              {"ca_file", vorlent::testing::test_tls().cert_file},
              {"sync_server", vorlent::demo::kSyncServer},
              {"network_check_dns", self},
              {"network_check_url", "https://www.bilibili.com/"}};
  {
    // Written whole under another name first: the program and scripts/demo
    // wait for the file to appear.
    const std::string partial = std::string(argv[1]) + ".part";
    std::ofstream out(partial);
    out << doc.dump(2);
    out.close();
    std::error_code ec;
    if (!out || (std::filesystem::rename(partial, argv[1], ec), ec)) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::printf("[INFO] demo service on %s; override written to %s\n", self.c_str(), argv[1]);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  std::printf("[INFO] demo service stopped; %zu requests served\n", fake.requests().size());
  std::fflush(stdout);
  return 0;
}
