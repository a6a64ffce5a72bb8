// Service replies into the records and list rows built from them: the home
// feed, search, a video's view and parts, the play URL, the history and the
// comments. The replies come over real HTTP from a loopback server inside
// the harness, so the whole path runs: body cap, JSON limits, envelope,
// reshaping, rows.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lists/ui/home_feed.h"
#include "lists/ui/multipart_list.h"
#include "lists/ui/search.h"
#include "lists/ui/video_direct.h"
#include "playback/playback_rules.h"
#include "service/bili_api.h"
#include "service/internal/client_core.h"

using namespace vorlent;

namespace {

// A navigation reply with WBI keys, so that signed requests go out.
constexpr const char* kNav =
    R"({"code":-101,"message":"账号未登录","ttl":1,"data":{"isLogin":false,"wbi_img":{)"
    R"("img_url":"https://i0.hdslb.com/bfs/wbi/7cd084941338484aae1ad9425b84077c.png",)"
    R"("sub_url":"https://i0.hdslb.com/bfs/wbi/4932caff0ff746eab6f01bf08b70ac45.png"}}})";

struct Loopback {
  httplib::Server server;
  std::thread thread;
  std::mutex mutex;
  std::string body;
  int port = 0;
  std::unique_ptr<service::BiliClient> client;

  Loopback() {
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/x/web-interface/nav") {
        res.set_content(kNav, "application/json");
        return;
      }
      std::lock_guard lock(mutex);
      res.set_content(body, "application/json; charset=utf-8");
    });
    server.set_tcp_nodelay(true);  // no 40 ms stall per reply
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto cfg = std::make_shared<service::NetworkConfig>(*service::NetworkConfig::defaults());
    for (const auto& host : service::known_host_names()) {
      cfg->pins[host] = "127.0.0.1:" + std::to_string(port);
      cfg->plain_http[host] = true;
    }
    // No pauses between tries: a run spends its time on inputs.
    service::Runtime rt = service::Runtime::real();
    rt.sleep = [](double) {};
    client = std::make_unique<service::BiliClient>(std::nullopt, /*retries=*/0, 0.0, rt, cfg);
    service::core_of(*client).sess->set_max_body_bytes(1024 * 1024);
  }
};

Loopback& loopback() {
  static auto* l = new Loopback;  // lives for the run; the server thread uses it
  return *l;
}

template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
    // Errors are the expected answer to most inputs.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loopback& l = loopback();
  {
    std::lock_guard lock(l.mutex);
    l.body.assign(reinterpret_cast<const char*>(data), size);
  }
  service::BiliClient& c = *l.client;
  const std::string bvid = "BV1xx411c7mD";
  quietly([&] {
    service::Json feed = c.home_feed(1, 1);
    (void)lists::home_page(feed, true);
    (void)lists::home_page(feed, false);
  });
  quietly([&] { (void)lists::search_page(c.search_videos("x"), "video"); });
  quietly([&] { (void)lists::search_page(c.search_videos("x", 1, 20, "bili_user"), "bili_user"); });
  quietly([&] { (void)lists::video_direct_row(c.get_video_info(bvid), bvid, std::nullopt); });
  quietly([&] { (void)lists::multipart_rows(bvid, 0, c.get_video_pagelist(bvid)); });
  quietly([&] {
    service::Json play = c.get_play_url(bvid, std::nullopt, 1);
    (void)playback::choose_video_stream(play, false);
    (void)playback::choose_video_stream(play, true);
    (void)playback::choose_audio_stream(play);
    (void)playback::headers_of(play);
  });
  quietly([&] { (void)c.get_history(); });
  quietly([&] { (void)c.get_video_progress_from_history(1, bvid, 1); });
  quietly([&] { (void)c.get_video_comments(1); });
  quietly([&] { (void)c.get_comment_replies(1, 2); });
  return 0;
}
