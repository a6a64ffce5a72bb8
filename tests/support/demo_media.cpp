/*
 * Runs ffmpeg to make three short test files, keeps their bytes in memory and serves them over
 * loopback HTTP from a background thread. The constructor works in a fixed order: files, bytes,
 * routes, port, thread. If ffmpeg fails it returns early, and the port stays 0. A request first
 * has to pass the Referer and User-Agent rule, and is counted as served or refused.
 */
#include "support/demo_media.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorlent::testing {

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

// The quotes keep a folder name with spaces in one argument. -y replaces a file left from an
// earlier run, and -nostdin keeps ffmpeg off the test's input.
bool run_ffmpeg(const std::string& args, const std::filesystem::path& out) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'";
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

}  // namespace

struct DemoMedia::Impl {
  double seconds = 0;
  bool ok = false;
  std::string video, audio, mp4;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // Atomic because the server's worker threads count while a test reads.
  std::atomic<int> served{0}, refused{0};

  // The handler keeps only the pointer, so `body` must stay in place until the server has stopped.
  void serve(const std::string& path, const std::string* body, const char* type) {
    server.Get(path, [this, body, type](const httplib::Request& req, httplib::Response& res) {
      if (!DemoMedia::allowed(req.get_header_value("Referer"), req.get_header_value("User-Agent"))) {
        ++refused;
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return;
      }
      ++served;
      res.set_content(*body, type);
    });
  }
};

DemoMedia::DemoMedia(const std::filesystem::path& folder, double seconds) : impl_(std::make_unique<Impl>()) {
  impl_->seconds = seconds;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string t = " -t " + std::to_string(seconds);
  const std::string picture = "-f lavfi -i testsrc=size=320x240:rate=25" + t;
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100" + t;
  // At 25 frames a second, -g 25 puts a keyframe at each second, where frag_keyframe can cut: 10
  // seconds give about 10 fragments.
  const std::string h264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25";
  // Fragments of about a second each, as the CDN's DASH segments come.
  const std::string fragmented =
      " -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 -f mp4";
  impl_->ok = run_ffmpeg(picture + h264 + " -an" + fragmented, folder / "video.m4s") &&
              run_ffmpeg(tone + " -c:a aac -vn" + fragmented, folder / "audio.m4s") &&
              run_ffmpeg(picture + " " + tone + h264 + " -c:a aac -movflags +faststart",
                         folder / "clip.mp4");
  if (!impl_->ok) return;
  impl_->video = read_file(folder / "video.m4s");
  impl_->audio = read_file(folder / "audio.m4s");
  impl_->mp4 = read_file(folder / "clip.mp4");
  impl_->serve("/video.m4s", &impl_->video, "video/mp4");
  impl_->serve("/audio.m4s", &impl_->audio, "audio/mp4");
  impl_->serve("/clip.mp4", &impl_->mp4, "video/mp4");
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  Impl* impl = impl_.get();
  impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Waits up to 250 * 20 ms = 5 s for the server to listen, then goes on either way.
  for (int i = 0; i < 250 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

DemoMedia::~DemoMedia() {
  impl_->server.stop();
  // listen_after_bind returns only once the server stops, so the join comes second. After an
  // ffmpeg failure there is no thread to join.
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool DemoMedia::ok() const { return impl_->ok && impl_->port > 0; }
double DemoMedia::seconds() const { return impl_->seconds; }
static std::string base(int port) { return "http://127.0.0.1:" + std::to_string(port); }
std::string DemoMedia::video_url() const { return base(impl_->port) + "/video.m4s"; }
std::string DemoMedia::audio_url() const { return base(impl_->port) + "/audio.m4s"; }
std::string DemoMedia::mp4_url() const { return base(impl_->port) + "/clip.mp4"; }
const std::string& DemoMedia::video_bytes() const { return impl_->video; }
const std::string& DemoMedia::audio_bytes() const { return impl_->audio; }
const std::string& DemoMedia::mp4_bytes() const { return impl_->mp4; }

// rfind(x, 0) == 0 tests for a prefix. With a matching Referer, "Mozilla/5.0" passes, while
// "VLC/3.0" and an empty agent are refused.
bool DemoMedia::allowed(const std::string& referer, const std::string& agent) {
  const bool site = referer.rfind("https://www.bilibili.com", 0) == 0 || referer.rfind("https://live.bilibili.com", 0) == 0;
  return site && !agent.empty() && agent.rfind("VLC/", 0) != 0 &&
         agent.find("LibVLC") == std::string::npos;
}

int DemoMedia::served() const { return impl_->served; }
int DemoMedia::refused() const { return impl_->refused; }

}  // namespace vorlent::testing
