// harden_bench MODE: what a hostile peer on loopback costs the program, each
// figure printed beside its anchor from the same run.
//   flood-count  peak memory while 100,000 live messages meet a window that
//                never pumps (anchor: memory before connecting)
//   flood-bytes  the same with 60 messages that each pin a 3 MiB batch
//   flood-tiny   5 WebSocket messages that each unfold into 618,951 tiny
//                messages, after 5 usual batches of 500 danmaku: peak memory
//                (anchor: memory before connecting) and the client thread's
//                time per message (anchor: the time of a usual batch);
//                `flood-tiny pump` pumps every 100 ms as the window does
//   flood-nested peak memory, virtual and resident, of one WebSocket message
//                whose zlib batch holds 4,096 batches of one tiny message each,
//                and of a 20 s flood of them pumped every 100 ms (anchors: one
//                plain batch of 618,951 tiny messages and a usual batch of 500
//                danmaku, and floods of them); each case in a process of its
//                own, medians of 3 runs (`flood-nested RUNS` for more); then
//                each message's parse on this thread (anchors: the usual batch,
//                and its inflation alone; `flood-nested parse` for these alone)
//   silent       time until a live server and a room server that went quiet
//                are noticed (anchor: their heartbeat periods)
//   stalled      time until a room server that stops reading after the join
//                but keeps sending is noticed, while chat frames are written
//                (anchor: the heartbeat period)
//   bomb         bytes written for a 1 GiB gzip bomb (anchor: bytes on the wire)
//   endless      bytes written for an endless chunked body (anchor: the time
//                allowed; the driver stops a download that passes 4 GiB)
//   cut          what is saved of a 3 MiB video whose gzip, deflate or Brotli
//                stream stops half-way inside a whole frame, with a length
//                and chunked (anchor: the whole file)
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <brotli/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <mutex>
#include <thread>
#include <vector>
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

// `acts` answer the first frame (the auth, the join); nothing answers the others.
WsTestServer::Script answer_first(WsTestServer::Actions acts) {
  WsTestServer::Script script;
  script.on_frame = [acts](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? acts : WsTestServer::Actions{};
  };
  return script;
}

// Counts what is delivered, resets the peak and connects; the RSS before.
long connect_measured(live::LiveDanmakuClientSync& client, std::size_t& delivered) {
  client.on_message([&delivered](const live::LiveDanmakuMessage&) { ++delivered; });
  const long before = status_kb("VmRSS:");
  reset_peak();
  client.connect();
  return before;
}

void print_peak(long peak, long before) {
  std::printf("peak RSS %.1f MiB (%.1f MiB above the anchor); anchor: RSS before connecting %.1f MiB\n",
              peak / 1024.0, (peak - before) / 1024.0, before / 1024.0);
}

// The packets go out after the auth; a popularity marker ends them.
int flood(const std::vector<std::string>& packets, int messages) {
  constexpr std::uint32_t kMarker = 4242424;
  WsTestServer::Actions acts{Action::send(connect_reply())};
  for (const auto& p : packets) acts.push_back(Action::send(p));
  acts.push_back(Action::send(popularity(kMarker)));
  WsTestServer server(answer_first(acts));
  live::LiveDanmakuClientSync client(1000, 0, pinned(kLiveHost, server.port()));
  client.set_danmu_info("", nlohmann::json::array({{{"host", kLiveHost}}}));
  std::atomic<bool> done{false};
  client.on_popularity([&](std::int64_t v) {
    if (v == kMarker) done = true;
  });
  std::size_t delivered = 0;
  const auto start = Clock::now();
  const long before = connect_measured(client, delivered);
  while (!done && Clock::now() - start < 120s) std::this_thread::sleep_for(10ms);
  const long peak = status_kb("VmHWM:");
  client.process_messages();
  client.disconnect();
  print_peak(peak, before);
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

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int flood_tiny(bool pump) {
  constexpr int kUsual = 5, kTiny = 5, kEach = 618951;
  constexpr std::uint32_t kMarker = 5000000;  // one after each WebSocket message
  WsTestServer::Actions acts{Action::send(connect_reply())};
  std::uint32_t marker = kMarker;
  for (int b = 0; b < kUsual; ++b) {
    std::string inner;
    for (int n = 1; n <= 500; ++n) inner += danmaku(b * 500 + n);
    acts.push_back(Action::send(zlib_batch(inner)));
    acts.push_back(Action::send(popularity(marker++)));
  }
  std::size_t wire = 0;
  {
    std::string inner;
    const std::string tiny = message(R"({"cmd":"A"})");
    inner.reserve(tiny.size() * kEach);
    for (int i = 0; i < kEach; ++i) inner += tiny;
    const std::string batch = zlib_batch(inner);
    wire = batch.size();
    for (int b = 0; b < kTiny; ++b) {
      acts.push_back(Action::send(batch));
      acts.push_back(Action::send(popularity(marker++)));
    }
  }
  WsTestServer server(answer_first(acts));
  live::LiveDanmakuClientSync client(1000, 0, pinned(kLiveHost, server.port()));
  client.set_danmu_info("", nlohmann::json::array({{{"host", kLiveHost}}}));
  std::mutex m;
  std::vector<Clock::time_point> marks;
  client.on_popularity([&](std::int64_t v) {
    if (v < kMarker) return;
    std::lock_guard lock(m);
    marks.push_back(Clock::now());
  });
  std::size_t delivered = 0;
  const auto start = Clock::now();
  const long before = connect_measured(client, delivered);
  std::size_t most_queued = 0, most_bytes = 0;
  for (;;) {
    {
      std::lock_guard lock(m);
      if (marks.size() == kUsual + kTiny || Clock::now() - start > 300s) break;
    }
    auto q = client.queue_stats();
    most_queued = std::max(most_queued, q.messages);
    most_bytes = std::max(most_bytes, q.bytes);
    std::this_thread::sleep_for(pump ? 100ms : 10ms);
    if (pump) client.process_messages();
  }
  const long peak = status_kb("VmHWM:");
  client.process_messages();
  client.disconnect();
  std::vector<double> usual, tiny;
  {
    std::lock_guard lock(m);
    for (std::size_t i = 1; i < marks.size(); ++i)
      (i < kUsual ? usual : tiny).push_back(std::chrono::duration<double>(marks[i] - marks[i - 1]).count());
  }
  std::printf("%s\n", pump ? "pumped every 100 ms" : "never pumped");
  print_peak(peak, before);
  std::printf("time per tiny-message batch (%zu bytes on the wire, %d messages): median %.3f s, max %.3f s "
              "over %zu; anchor: a batch of 500 danmaku, median %.4f s\n",
              wire, kEach, median(tiny), tiny.empty() ? -1.0 : *std::max_element(tiny.begin(), tiny.end()),
              tiny.size(), median(usual));
  std::printf("queue at most %zu messages, %.1f MiB; delivered %zu\n", most_queued, mib(static_cast<double>(most_bytes)),
              delivered);
  return 0;
}

// The messages of flood-nested: the hostile one and its two anchors.
struct NestedCase {
  const char* name;
  std::string (*make)();
};

std::string nested_tiny_message() {
  std::string inner;
  const std::string one = zlib_batch(message(R"({"cmd":"A"})"));
  for (std::size_t i = 0; i < P::MAX_ENTRIES; ++i) inner += one;
  return zlib_batch(inner);
}
std::string plain_tiny_message() {
  std::string inner;
  const std::string tiny = message(R"({"cmd":"A"})");
  for (int i = 0; i < 618951; ++i) inner += tiny;
  return zlib_batch(inner);
}
std::string usual_message() {
  std::string inner;
  for (int n = 1; n <= 500; ++n) inner += danmaku(n);
  return zlib_batch(inner);
}
std::string usual_brotli_message() {
  std::string inner;
  for (int n = 1; n <= 500; ++n) inner += danmaku(n);
  return live::test::brotli_batch(inner);
}

const NestedCase kNestedCases[] = {
    {"nested tiny batches", nested_tiny_message},
    {"plain tiny batch", plain_tiny_message},
    {"usual batch of 500 danmaku", usual_message},
};

// One case in this process: the message comes on standard input, the figures
// go to standard output, beside the log, as "figures: vm_peak hwm vm_before
// rss_before sent delivered dropped" (KiB, then counts). `flood`: 20 s of
// them, pumped every 100 ms, with at most two in flight; else the one
// message, then one pump.
int nested_case(bool flood) {
  std::string msg((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  constexpr std::uint32_t kMarker = 6000000;  // one after each message
  WsTestServer server(answer_first({Action::send(connect_reply())}));
  live::LiveDanmakuClientSync client(1000, 0, pinned(kLiveHost, server.port()));
  client.set_danmu_info("", nlohmann::json::array({{{"host", kLiveHost}}}));
  std::atomic<std::uint32_t> marks{0};
  client.on_popularity([&](std::int64_t v) {
    if (v >= kMarker) ++marks;
  });
  std::size_t delivered = 0;
  client.on_message([&delivered](const live::LiveDanmakuMessage&) { ++delivered; });
  const long vm_before = status_kb("VmSize:"), rss_before = status_kb("VmRSS:");
  client.connect();
  const auto connected_by = Clock::now() + 20s;
  while (!client.is_connected() && Clock::now() < connected_by) std::this_thread::sleep_for(5ms);
  if (!client.is_connected()) return 1;
  std::uint32_t sent = 0;
  auto send_one = [&] {
    server.send(0, msg);
    server.send(0, popularity(kMarker + sent));
    ++sent;
  };
  if (flood) {
    const auto start = Clock::now(), end = start + 20s;
    auto next_pump = start + 100ms;
    while (Clock::now() < end) {
      while (sent < marks + 2) send_one();
      if (Clock::now() >= next_pump) {
        client.process_messages();
        next_pump += 100ms;
      }
      std::this_thread::sleep_for(2ms);
    }
  } else {
    send_one();
  }
  const auto limit = Clock::now() + 60s;
  while (marks < sent && Clock::now() < limit) std::this_thread::sleep_for(2ms);
  client.process_messages();
  const auto stats = client.queue_stats();
  const long vm_peak = status_kb("VmPeak:"), hwm = status_kb("VmHWM:");
  client.disconnect();
  std::printf("figures: %ld %ld %ld %ld %u %zu %llu\n", vm_peak, hwm, vm_before, rss_before, sent, delivered,
              static_cast<unsigned long long>(stats.dropped));
  return marks == sent ? 0 : 1;
}

struct CaseFigures {
  double vm_peak = 0, hwm = 0, vm_before = 0, rss_before = 0, sent = 0, delivered = 0, dropped = 0;
};

// Runs nested_case in a fresh process, so that its virtual peak is its own.
bool run_nested_case(const std::string& msg, bool flood, CaseFigures& out) {
  int in[2], back[2];
  if (pipe(in) != 0 || pipe(back) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, back[1], 1);
  for (int fd : {in[0], in[1], back[0], back[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::string self = "/proc/self/exe", mode = "flood-nested-case", shape = flood ? "flood" : "one";
  char* argv[] = {self.data(), mode.data(), shape.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(back[1]);
  bool ok = rc == 0;
  for (std::size_t at = 0; ok && at < msg.size();) {
    const ssize_t n = ::write(in[1], msg.data() + at, msg.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; ok && (n = ::read(back[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(back[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  const auto at = text.find("figures: ");
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos &&
       std::sscanf(text.c_str() + at, "figures: %lf %lf %lf %lf %lf %lf %lf", &out.vm_peak, &out.hwm, &out.vm_before,
                   &out.rss_before, &out.sent, &out.delivered, &out.dropped) == 7;
  return ok;
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median thread CPU time of one parse of `msg`, over passes of `reps`; with
// `anchor`, timed in the same passes one after the other (in an order that
// turns with each pass), also the median of the per-pass ratios to it.
struct ParseTimes {
  double parse = 0, anchor = 0, ratio = 0;
};
ParseTimes parse_seconds(const std::string& msg, int reps, const std::function<void()>& anchor = {}) {
  std::vector<double> parses, anchors, ratios;
  for (int pass = 0; pass < 15; ++pass) {
    double p = 0, a = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool parse_now = (turn == 0) == (pass % 2 == 0);
      if (!parse_now && !anchor) continue;
      const double t0 = thread_seconds();
      for (int i = 0; i < reps; ++i) {
        if (parse_now)
          (void)live::parse_live_packets(msg);
        else
          anchor();
      }
      (parse_now ? p : a) = (thread_seconds() - t0) / reps;
    }
    parses.push_back(p);
    if (anchor) {
      anchors.push_back(a);
      ratios.push_back(p / a);
    }
  }
  return {median(parses), median(anchors), median(ratios)};
}

// The inflation alone of a batch packet's body, into a buffer made once.
std::function<void()> inflate_alone(const std::string& batch, bool brotli, std::size_t inflated) {
  auto out = std::make_shared<std::vector<std::uint8_t>>(inflated + 64);
  return [&batch, brotli, out] {
    const auto* body = reinterpret_cast<const std::uint8_t*>(batch.data()) + P::HEADER_LENGTH;
    const std::size_t size = batch.size() - P::HEADER_LENGTH;
    if (brotli) {
      std::size_t n = out->size();
      BrotliDecoderDecompress(size, body, &n, out->data());
    } else {
      uLongf n = static_cast<uLongf>(out->size());
      uncompress(out->data(), &n, body, static_cast<uLong>(size));
    }
  };
}

void print_parse_times() {
  std::string inner;
  for (int n = 1; n <= 500; ++n) inner += danmaku(n);
  const std::string usual = usual_message(), usual_brotli = usual_brotli_message();
  std::printf("\nparse on this thread, median thread CPU time per message (15 passes):\n");
  const ParseTimes z = parse_seconds(usual, 200, inflate_alone(usual, false, inner.size()));
  const ParseTimes b = parse_seconds(usual_brotli, 200, inflate_alone(usual_brotli, true, inner.size()));
  std::printf("  usual batch of 500 danmaku, zlib %.1f us, %.2fx its inflation alone (%.1f us); "
              "Brotli %.1f us, %.2fx its inflation alone (%.1f us)\n",
              z.parse * 1e6, z.ratio, z.anchor * 1e6, b.parse * 1e6, b.ratio, b.anchor * 1e6);
  // The plain batch first: its 16 MiB buffer, once freed, raises glibc's
  // mapping and trim thresholds as they are in a program that has run a
  // while; before that, fresh pages for each message's records dominate.
  const double plain = parse_seconds(plain_tiny_message(), 3).parse;
  const double nested = parse_seconds(nested_tiny_message(), 5).parse;
  std::printf("  nested tiny batches %.2f ms (%.1fx the usual zlib batch); plain tiny batch %.2f ms (%.1fx)\n",
              nested * 1e3, nested / z.parse, plain * 1e3, plain / z.parse);
}

int flood_nested(int runs) {
  std::signal(SIGPIPE, SIG_IGN);  // a case that dies early fails its run, not this one
  std::vector<std::string> messages;
  for (const auto& c : kNestedCases) messages.push_back(c.make());
  std::printf("flood-nested: %d runs of each case, each in a process of its own; medians\n", runs);
  for (bool flood : {false, true}) {
    std::vector<CaseFigures> medians;
    for (std::size_t k = 0; k < messages.size(); ++k) {
      std::vector<CaseFigures> got;
      for (int r = 0; r < runs; ++r) {
        CaseFigures f;
        if (!run_nested_case(messages[k], flood, f)) {
          std::printf("%s: the run failed\n", kNestedCases[k].name);
          return 1;
        }
        got.push_back(f);
      }
      auto mid = [&](double CaseFigures::*field) {
        std::vector<double> v;
        for (const auto& f : got) v.push_back(f.*field);
        return median(v);
      };
      medians.push_back({mid(&CaseFigures::vm_peak), mid(&CaseFigures::hwm), mid(&CaseFigures::vm_before),
                         mid(&CaseFigures::rss_before), mid(&CaseFigures::sent), mid(&CaseFigures::delivered),
                         mid(&CaseFigures::dropped)});
    }
    std::printf("\n%s\n", flood ? "a 20 s flood, pumped every 100 ms (two messages in flight at most):"
                                 : "one message, then one pump:");
    for (std::size_t k = 0; k < medians.size(); ++k) {
      const auto& m = medians[k];
      std::printf("  %-27s %6zu bytes: virtual peak %6.1f MiB, resident peak %6.1f MiB "
                  "(before connecting %.1f and %.1f); sent %.0f, delivered %.0f, dropped %.0f\n",
                  kNestedCases[k].name, messages[k].size(), m.vm_peak / 1024, m.hwm / 1024, m.vm_before / 1024,
                  m.rss_before / 1024, m.sent, m.delivered, m.dropped);
    }
    const auto& n = medians[0];
    for (std::size_t k = 1; k < medians.size(); ++k)
      std::printf("  nested against its anchor, the %s: virtual peak %.2fx, resident peak %.2fx\n",
                  kNestedCases[k].name, n.vm_peak / medians[k].vm_peak, n.hwm / medians[k].hwm);
  }
  print_parse_times();
  return 0;
}

// A room server that answers the join with "joined", then does `after`.
WsTestServer::Script room_script(WsTestServer::Actions after) {
  after.insert(after.begin(), Action::send_text(R"({"type": "joined", "userCount": 2})"));
  return answer_first(std::move(after));
}

sync::RoomConnection::Options room_options(int port) {
  sync::RoomConnection::Options o;
  o.server = "wss://sync.vorlent.test/";
  o.config = pinned("sync.vorlent.test", port);
  o.join_frame = sync::join_frame("abc", "u", "1");
  return o;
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
    WsTestServer server(room_script({}));
    std::atomic<bool> gone{false};
    sync::RoomConnection::Handlers h;
    h.on_close = [&] { gone = true; };
    h.on_error = [&](const std::string&) { gone = true; };
    sync::RoomConnection conn(room_options(server.port()), std::move(h));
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

// The room server answers the join, then reads nothing more while it sends a
// notice every 100 ms; the client writes 64 KiB chat frames all the while.
int stalled() {
  const auto limit = 150s;
  WsTestServer server(room_script({Action::deaf()}));
  std::atomic<bool> gone{false};
  std::atomic<int> heard{0};
  sync::RoomConnection::Handlers h;
  h.on_frame = [&](const nlohmann::json&) { ++heard; };
  h.on_close = [&] { gone = true; };
  h.on_error = [&](const std::string&) { gone = true; };
  sync::RoomConnection conn(room_options(server.port()), std::move(h));
  if (conn.wait_for_join(10s) != sync::RoomConnection::JoinResult::Joined) return 1;
  const std::string frame = sync::send_message_frame(std::string(64 * 1024, 'x'), "u", "1");
  const std::string notice = R"({"type": "user_joined", "username": "b", "userCount": 3})";
  const auto from = Clock::now();
  auto next_notice = from;
  std::size_t accepted = 0, refusals = 0;
  double first_refusal = -1;
  while (!gone && Clock::now() - from < limit) {
    if (Clock::now() >= next_notice) {
      server.send(0, notice, true);
      next_notice += 100ms;
    }
    if (conn.send(frame)) {
      ++accepted;
      continue;
    }
    if (first_refusal < 0) first_refusal = std::chrono::duration<double>(Clock::now() - from).count();
    ++refusals;
    std::this_thread::sleep_for(20ms);
  }
  const double s = std::chrono::duration<double>(Clock::now() - from).count();
  if (gone)
    std::printf("room server that stops reading: noticed %.1f s after the join", s);
  else
    std::printf("room server that stops reading: not noticed within %lld s",
                static_cast<long long>(limit.count()));
  std::printf(" (first refusal at %.1f s; %zu frames of 64 KiB accepted, %zu refused; %d frames heard); "
              "anchor: heartbeat period 25 s\n",
              first_refusal, accepted, refusals, heard.load());
  conn.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "flood-count") return flood_count();
  if (mode == "flood-bytes") return flood_bytes();
  if (mode == "flood-tiny") return flood_tiny(argc > 2 && std::string(argv[2]) == "pump");
  if (mode == "flood-nested" && argc > 2 && std::string(argv[2]) == "parse") {
    print_parse_times();
    return 0;
  }
  if (mode == "flood-nested") return flood_nested(argc > 2 ? std::max(1, std::stoi(argv[2])) : 3);
  if (mode == "flood-nested-case") return nested_case(argc > 2 && std::string(argv[2]) == "flood");
  if (mode == "silent") return silent();
  if (mode == "stalled") return stalled();
  if (mode == "bomb") return bomb();
  if (mode == "endless") return endless(argc > 2 ? std::stoi(argv[2]) : 60);
  if (mode == "cut") return cut();
  std::fprintf(stderr, "usage: %s flood-count|flood-bytes|flood-tiny [pump]|flood-nested [runs|parse]|silent|stalled|bomb|endless [seconds]|cut\n", argv[0]);
  return 2;
}
