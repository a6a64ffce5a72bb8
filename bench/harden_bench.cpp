// harden_bench MODE: what a hostile peer on loopback costs the program, each
// figure printed beside its anchor from the same run.
//   flood-count  peak memory while 100,000 live messages meet a window that
//                never pumps (anchor: memory before connecting)
//   flood-bytes  the same with 60 messages that each pin a 3 MiB batch
//   silent       time until a live server and a room server that went quiet
//                are noticed (anchor: their heartbeat periods)
//   bomb         bytes written for a 1 GiB gzip bomb (anchor: bytes on the wire)
//   endless      bytes written for an endless chunked body (anchor: the time
//                allowed; the driver stops a download that passes 4 GiB)
//   cut          what is saved of a 3 MiB video whose gzip, deflate or Brotli
//                stream stops half-way inside a whole frame, with a length
//                and chunked (anchor: the whole file)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <zlib.h>

#include "download/download_engine.h"
#include "live/live_danmaku_client_sync.h"
#include "live/live_danmaku_protocol.h"
#include "live/live_test_packets.h"
#include "support/fake_service.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"
#include "sync/room_connection.h"
#include "sync/sync_frames.h"

namespace {

using namespace vorlent;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::WsTestServer;
using Action = WsTestServer::Action;
namespace fs = std::filesystem;

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

using P = live::LiveDanmakuProtocol;
using live::test::connect_reply;
using live::test::danmaku;
using live::test::message;
using live::test::popularity;
using live::test::zlib_batch;

constexpr const char* kLiveHost = "broadcastlv.chat.bilibili.com";

std::shared_ptr<const service::NetworkConfig> pinned(const std::string& host, int port) {
  nlohmann::json doc = {{"ca_file", testing::test_tls().cert_file},
                        {"pins", {{host, "127.0.0.1:" + std::to_string(port)}}}};
  return service::NetworkConfig::from_json_text(doc.dump());
}

// The packets go out after the auth; a popularity marker ends them.
int flood(const std::vector<std::string>& packets, int messages) {
  constexpr std::uint32_t kMarker = 4242424;
  WsTestServer::Actions acts{Action::send(connect_reply())};
  for (const auto& p : packets) acts.push_back(Action::send(p));
  acts.push_back(Action::send(popularity(kMarker)));
  WsTestServer::Script script;
  script.on_frame = [acts](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? acts : WsTestServer::Actions{};
  };
  WsTestServer server(script);
  live::LiveDanmakuClientSync client(1000, 0, pinned(kLiveHost, server.port()));
  client.set_danmu_info("", nlohmann::json::array({{{"host", kLiveHost}}}));
  std::atomic<bool> done{false};
  client.on_popularity([&](std::int64_t v) {
    if (v == kMarker) done = true;
  });
  std::size_t delivered = 0;
  client.on_message([&](const live::LiveDanmakuMessage&) { ++delivered; });
  const long before = status_kb("VmRSS:");
  reset_peak();
  const auto start = Clock::now();
  client.connect();
  while (!done && Clock::now() - start < 120s) std::this_thread::sleep_for(10ms);
  const long peak = status_kb("VmHWM:");
  client.process_messages();
  client.disconnect();
  std::printf("peak RSS %.1f MiB (%.1f MiB above the anchor); anchor: RSS before connecting %.1f MiB\n",
              peak / 1024.0, (peak - before) / 1024.0, before / 1024.0);
  std::printf("messages sent %d, delivered at the first pump %zu%s\n", messages, delivered,
              done ? "" : " (the marker never came)");
  return 0;
}

int flood_count() {
  std::vector<std::string> packets;
  const int total = 100000;
  for (int first = 1; first <= total; first += 500) {
    std::string inner;
    for (int n = first; n < first + 500; ++n) inner += danmaku(n);
    packets.push_back(zlib_batch(inner));
  }
  return flood(packets, total);
}

int flood_bytes() {
  std::vector<std::string> packets;
  const int total = 60;
  const std::string filler = message(R"({"pad":")" + std::string(3u << 20, 'x') + "\"}");
  for (int n = 1; n <= total; ++n)
    packets.push_back(zlib_batch(filler + danmaku(n)));
  return flood(packets, total);
}

// Both servers answer the opening (auth, join) and then nothing at all.
int silent() {
  const auto limit = 150s;
  std::atomic<double> live_s{-1}, room_s{-1};
  std::thread live_side([&] {
    WsTestServer::Script script;
    script.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
      return index == 0 ? WsTestServer::Actions{Action::send(connect_reply())}
                        : WsTestServer::Actions{};
    };
    WsTestServer server(script);
    live::LiveDanmakuClientSync client(1000, 0, pinned(kLiveHost, server.port()));
    client.set_danmu_info("", nlohmann::json::array({{{"host", kLiveHost}}}));
    std::atomic<bool> gone{false};
    client.on_disconnect([&] { gone = true; });
    client.connect();
    while (!client.is_connected()) std::this_thread::sleep_for(5ms);
    const auto quiet_from = Clock::now();  // the acceptance was its last frame
    while (!gone && Clock::now() - quiet_from < limit) std::this_thread::sleep_for(20ms);
    if (gone) live_s = std::chrono::duration<double>(Clock::now() - quiet_from).count();
    client.disconnect();
  });
  std::thread room_side([&] {
    WsTestServer::Script script;
    script.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
      return index == 0 ? WsTestServer::Actions{Action::send_text(R"({"type": "joined", "userCount": 2})")}
                        : WsTestServer::Actions{};
    };
    WsTestServer server(script);
    sync::RoomConnection::Options o;
    o.server = "wss://sync.vorlent.test/";
    o.config = pinned("sync.vorlent.test", server.port());
    o.join_frame = sync::join_frame("abc", "u", "1");
    std::atomic<bool> gone{false};
    sync::RoomConnection::Handlers h;
    h.on_close = [&] { gone = true; };
    h.on_error = [&](const std::string&) { gone = true; };
    sync::RoomConnection conn(std::move(o), std::move(h));
    if (conn.wait_for_join(10s) != sync::RoomConnection::JoinResult::Joined) return;
    const auto quiet_from = Clock::now();
    while (!gone && Clock::now() - quiet_from < limit) std::this_thread::sleep_for(20ms);
    if (gone) room_s = std::chrono::duration<double>(Clock::now() - quiet_from).count();
    conn.close();
  });
  live_side.join();
  room_side.join();
  auto show = [&](const char* who, double s, int period) {
    if (s < 0)
      std::printf("%s: not noticed within %lld s; anchor: heartbeat period %d s\n", who,
                  static_cast<long long>(limit.count()), period);
    else
      std::printf("%s: noticed after %.1f s; anchor: heartbeat period %d s\n", who, s, period);
  };
  show("live server", live_s, P::HEARTBEAT_INTERVAL);
  show("room server", room_s, 25);
  return 0;
}

struct Download {
  testing::FakeService fake;
  fs::path dir = fs::temp_directory_path() / ("harden_bench_" + std::to_string(::getpid()));
  fs::path out = dir / "v.m4s";
  Download() { fs::create_directories(dir); }
  ~Download() { fs::remove_all(dir); }

  // Largest size the work file reached; the driver stops past `stop_at` or
  // after `time_limit`.
  void run(std::uintmax_t stop_at, std::chrono::seconds time_limit, const char* anchor) {
    auto env = download::make_download_env(fake.config());
    const fs::path work = out.string() + ".tmp";
    std::uintmax_t most = 0;
    bool stopped = false;
    const auto start = Clock::now();
    auto check = [&] {
      std::error_code ec;
      auto size = fs::file_size(work, ec);
      if (!ec && size > most) most = size;
      stopped = most > stop_at || Clock::now() - start > time_limit;
      return stopped;
    };
    bool ok = download::download_file_with_progress(
        env, "https://upos-sz-upcdnbda2.bilivideo.com/v.m4s", out, nullptr, check, 1);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    auto saved = fs::exists(out) ? fs::file_size(out, ec) : 0;
    std::printf("most bytes in the work file %.1f MiB in %.1f s; result %s, saved %.1f MiB%s; anchor: %s\n",
                mib(static_cast<double>(most)), secs, ok ? "complete" : "failed",
                mib(static_cast<double>(saved)), stopped ? " (stopped by the driver)" : "", anchor);
  }
};

int bomb() {
  Download d;
  std::string wire = vorlent::testing::compress_zlib(std::string(std::size_t{1} << 30, '\0'), 15 + 16);
  testing::Reply r = testing::Reply::text(wire, "video/mp4");
  r.pre_encoded = "gzip";
  d.fake.on("GET", "upos-sz-upcdnbda2.bilivideo.com", "/v.m4s", r);
  const std::string anchor = "bytes on the wire " + std::to_string(wire.size()) + ", decoded 1024 MiB";
  wire.clear();
  d.run(std::uintmax_t{5} << 30, 120s, anchor.c_str());
  return 0;
}

int endless(int seconds) {
  Download d;
  testing::Reply r = testing::Reply::text(std::string(64 * 1024, 'v'), "video/mp4");
  r.endless = true;
  d.fake.on("GET", "upos-sz-upcdnbda2.bilivideo.com", "/v.m4s", r);
  const std::string anchor = "time allowed " + std::to_string(seconds) + " s";
  d.run((std::uintmax_t{4} << 30) + (64u << 20), std::chrono::seconds(seconds), anchor.c_str());
  return 0;
}

int cut() {
  using E = testing::Reply::Encoding;
  std::string video(3u << 20, '\0');
  std::uint32_t x = 1;
  for (char& c : video) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string anchor = "the whole file " + std::to_string(video.size()) + " bytes";
  for (E e : {E::Gzip, E::Zlib, E::Brotli}) {
    const std::string wire = testing::encode(video, e);
    for (bool chunked : {false, true}) {
      Download d;
      testing::Reply r = testing::Reply::text(wire.substr(0, wire.size() / 2), "video/mp4");
      r.pre_encoded = testing::encoding_name(e);
      r.chunked = chunked;
      d.fake.on("GET", "upos-sz-upcdnbda2.bilivideo.com", "/v.m4s", r);
      std::printf("%s, %s: ", r.pre_encoded.c_str(), chunked ? "chunked" : "with a length");
      d.run(std::uintmax_t{1} << 30, 60s, anchor.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "flood-count") return flood_count();
  if (mode == "flood-bytes") return flood_bytes();
  if (mode == "silent") return silent();
  if (mode == "bomb") return bomb();
  if (mode == "endless") return endless(argc > 2 ? std::stoi(argv[2]) : 60);
  if (mode == "cut") return cut();
  std::fprintf(stderr, "usage: %s flood-count|flood-bytes|silent|bomb|endless [seconds]|cut\n", argv[0]);
  return 2;
}
