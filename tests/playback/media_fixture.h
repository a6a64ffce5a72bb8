/*
 * Gives playback tests a real stream to open without leaving the machine. make_clip() returns the
 * file's bytes, GuardedMediaServer serves them from a thread of its own, and a test hands url()
 * and stream_options() to a player. The server notes the headers and the answer for each request
 * to the clip, so the test can then check through requests() or served_ok() that the player sent
 * what it was told to. Since the player works on other threads, wait_for() bridges the gap.
 */
#pragma once
// A short clip made by ffmpeg at test time, served from loopback by a server
// that answers 403 unless the Referer and User-Agent are the expected ones.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace vorlent::test {

inline constexpr const char* kReferer = "https://www.bilibili.com";
inline constexpr const char* kUserAgent = "VorlentTest/1.0 (X11; Linux)";

// Seconds of test pattern and tone as an MP4; empty when ffmpeg fails. Made
// once per length and process, kept in memory only.
inline std::string make_clip(double seconds) {
  static std::mutex mutex;
  static std::map<int, std::string> clips;
  // Held while ffmpeg runs, so a second caller waits and then finds the finished clip instead of
  // encoding it again.
  std::lock_guard lock(mutex);
  const int ms = static_cast<int>(seconds * 1000);
  if (auto it = clips.find(ms); it != clips.end()) return it->second;
  vorlent::testing::TempFolder dir("clip");
  auto path = dir / ("clip_" + std::to_string(ms) + ".mp4");
  // The faststart flag puts the MP4 index ahead of the media data, so a player can begin before it
  // has the whole file.
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                    std::to_string(seconds) +
                    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
                    "-movflags +faststart '" + path.string() + "'";
  // A failure is not stored, so the next call tries again.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return clips[ms] = body.str();
}

// Polls until the condition holds or the time runs out.
inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition that came true during the final sleep or a limit of zero.
  return condition();
}

struct SeenRequest {
  std::string referer;
  std::string user_agent;
  int status = 0;
};

class GuardedMediaServer {
 public:
  explicit GuardedMediaServer(std::string clip) : clip_(std::move(clip)) {
    server_.Get("/clip.mp4", [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{req.get_header_value("Referer"), req.get_header_value("User-Agent"), 0};
      // Both values must match exactly; even a trailing slash on the Referer gives 403.
      if (seen.referer != kReferer || seen.user_agent != kUserAgent) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
      } else {
        res.status = 200;
        res.set_content(clip_, "video/mp4");
      }
      seen.status = res.status;
      // The handler runs on the server's threads while the test reads the list. Refused requests
      // are recorded as well.
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
    });
    // The port is bound before the thread starts, so url() is valid as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to 5 s for the server to run, so the first request does not come too early.
    wait_for([this] { return server_.is_running(); }, std::chrono::seconds(5));
  }
  ~GuardedMediaServer() {
    // Stopping makes the listening call return. Without it the join would wait forever, and the
    // thread must end before the members it uses go away.
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4"; }
  // Returns a copy, so callers can loop over it while new requests arrive.
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int served_ok() const {
    int n = 0;
    for (const auto& r : requests())
      if (r.status == 200) ++n;
    return n;
  }

 private:
  std::string clip_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// Built from the same constants the server compares with, so a player that honours both options
// gets the clip.
inline std::vector<std::string> stream_options() {
  return {std::string("http-referrer=") + kReferer, std::string("http-user-agent=") + kUserAgent};
}

}  // namespace vorlent::test
