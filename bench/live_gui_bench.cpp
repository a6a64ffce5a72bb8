// The GUI thread's cost of live danmaku in the player: a bench frame's 100 ms
// wxTimer pumps LiveDanmakuClientSync::process_messages() into the player's
// own per-message work (take_live_message: the accessor values, the entry in
// the 500-entry live list, the spoken text), while a local TLS WebSocket
// server replays a recorded stream at 100 WebSocket messages a second. The
// client dials a pinned host over verified TLS (the test CA), as the program
// does. Prints the time inside the tick handler per tick (p50, p99, max), the
// business messages handled and the resident memory at start, after the
// warm-up and at the end. The anchor, in the same run: a second connection to
// the same replay pumped in the same tick with a callback that only counts.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/live_gui_bench
//   --ticks N         measured ticks after the warm-up (default 100; 600 = 60 s)
//   --warmup N        ticks before measuring (default 20)
//   --rate N          WebSocket messages a second (default 100)
//   --list-window     also open the player's live list window, whose own 1 s
//                     refresh of its 500 rows is timed apart from the ticks
//   FILE              a recorded stream (4-byte big-endian length + message
//                     bytes, as live_decode_bench --write writes) in place of
//                     the generated one
#include <X11/Xlib.h>
#include <unistd.h>
#include <wx/wx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live/live_danmaku_client_sync.h"
#include "live/live_danmaku_protocol.h"
#include "live_stream.h"
#include "platform/ui/accessibility_fixes.h"
#include "playback/player_danmaku.h"
#include "playback/ui/live_danmaku_list_window.h"
#include "playback/ui/live_message_work.h"
#include "service/network_config.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using vorlent::testing::WsTestServer;

constexpr const char* kHost = "broadcastlv.chat.bilibili.com";
constexpr std::int64_t kRoom = 1000;

struct Options {
  int ticks = 100;
  int warmup = 20;
  int rate = 100;
  bool list_window = false;
  const char* stream_file = nullptr;
};

double resident_mib() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Replays the stream to both connections once their auth packets are in, at
// fixed instants so that a late send does not shift the ones after it.
class Replay {
 public:
  Replay(WsTestServer& server, const std::vector<std::string>& stream, int rate)
      : thread_([this, &server, &stream, rate] {
          for (std::size_t c = 0; c < 2; ++c)
            while (!stop_ && !server.wait_for_frames(c, 1, std::chrono::milliseconds(100))) {
            }
          const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
          const auto start = Clock::now();
          for (std::size_t i = 0; !stop_; ++i) {
            std::this_thread::sleep_until(start + period * static_cast<long>(i));
            for (std::size_t c = 0; c < 2; ++c) server.send(c, stream[i % stream.size()]);
            sent_ = i + 1;
          }
        }) {}
  ~Replay() {
    stop_ = true;
    thread_.join();
  }
  std::size_t sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

class BenchFrame : public wxFrame {
 public:
  BenchFrame(const Options& options, std::vector<std::string> stream)
      : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("live danmaku bench"), wxDefaultPosition,
                wxSize(640, 480)),
        options_(options),
        stream_(std::move(stream)),
        timer_(this) {
    new wxPanel(this);
    rss_start_ = resident_mib();
    WsTestServer::Script script;
    script.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
      if (index != 0) return WsTestServer::Actions{};  // heartbeats
      return WsTestServer::Actions{WsTestServer::Action::send(vorlent::live::build_live_packet(
          R"({"code":0})", 1, vorlent::live::LiveDanmakuProtocol::OP_CONNECT_SUCCESS))};
    };
    server_ = std::make_unique<WsTestServer>(std::move(script));
    replay_ = std::make_unique<Replay>(*server_, stream_, options_.rate);

    // The program's pinned host: dialled on loopback, checked by its name
    // against the test CA.
    Json pins = {{"ca_file", vorlent::testing::test_tls().cert_file},
                 {"pins", {{kHost, "127.0.0.1:" + std::to_string(server_->port())}}}};
    const auto config = vorlent::service::NetworkConfig::from_json_text(pins.dump());
    client_ = std::make_unique<vorlent::live::LiveDanmakuClientSync>(kRoom, 0, config);
    client_->on_message([this](const vorlent::live::LiveDanmakuMessage& m) {
      // Reading aloud on, so the spoken texts are built too; no voice here.
      auto speech = vorlent::playback::take_live_message(m, list_, true, true);
      ++handled_in_tick_;
      if (speech) ++spoken_in_tick_;
    });
    // The anchor: a second connection to the same replay whose messages are
    // only counted, so its tick is the pump alone (queue hand-over, dispatch,
    // freeing the records).
    anchor_ = std::make_unique<vorlent::live::LiveDanmakuClientSync>(kRoom, 0, config);
    anchor_->on_message([this](const vorlent::live::LiveDanmakuMessage&) { ++anchor_in_tick_; });
    for (auto* c : {client_.get(), anchor_.get()}) {
      c->set_danmu_info("bench-token", Json::array({{{"host", kHost}}}));
      c->connect();
    }

    if (options_.list_window) {
      list_window_ = new vorlent::playback::LiveDanmakuListWindow(&list_, [this] { list_window_ = nullptr; });
      // Bound after the window's own handler, so it runs in its place: the
      // same refresh, timed.
      list_window_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!list_window_) return;
        const auto t0 = Clock::now();
        list_window_->refresh_if_changed();
        refresh_ms_.push_back(ms_between(t0, Clock::now()));
      });
      list_window_->Show();
    }

    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_tick(); }, timer_.GetId());
    waiting_since_ = Clock::now();
    timer_.Start(100);
  }

 private:
  void on_tick() {
    if (finished_) return;
    handled_in_tick_ = spoken_in_tick_ = anchor_in_tick_ = 0;
    // Which of the two goes first alternates, so neither always meets the
    // other's cache misses.
    Clock::time_point t0, t1, a0, a1;
    if (ticks_ % 2 == 0) {
      t0 = Clock::now();
      client_->process_messages();
      t1 = a0 = Clock::now();
      anchor_->process_messages();
      a1 = Clock::now();
    } else {
      a0 = Clock::now();
      anchor_->process_messages();
      a1 = t0 = Clock::now();
      client_->process_messages();
      t1 = Clock::now();
    }

    if (!started_) {
      if (handled_in_tick_ == 0) {
        if (t1 - waiting_since_ > std::chrono::seconds(15)) fail("no live messages within 15 s");
        return;
      }
      started_ = true;
    }
    if (last_tick_ != Clock::time_point{} && ticks_ > options_.warmup)
      max_gap_ms_ = std::max(max_gap_ms_, ms_between(last_tick_, t0));
    last_tick_ = t0;
    ++ticks_;
    if (ticks_ <= options_.warmup) {
      if (ticks_ == options_.warmup) {
        rss_warm_ = resident_mib();
        measure_start_ = t1;
        if (list_window_) refresh_ms_.clear();
      }
      return;
    }
    if (options_.warmup == 0 && ticks_ == 1) {
      rss_warm_ = resident_mib();
      measure_start_ = t0;
    }
    tick_ms_.push_back(ms_between(t0, t1));
    anchor_ms_.push_back(ms_between(a0, a1));
    anchor_handled_ += anchor_in_tick_;
    handled_ += handled_in_tick_;
    spoken_ += spoken_in_tick_;
    // Outside the timed part: the memory every 10 s, to see it level off.
    if ((ticks_ - options_.warmup) % 100 == 0) rss_series_.push_back(resident_mib());
    if (ticks_ == options_.warmup + options_.ticks) finish(t1);
  }

  void finish(Clock::time_point end) {
    finished_ = true;
    timer_.Stop();
    const double rss_end = resident_mib();
    const double seconds = std::chrono::duration<double>(end - measure_start_).count();
    const std::size_t sent = replay_->sent();
    replay_.reset();
    client_->disconnect();
    anchor_->disconnect();

    std::printf("live GUI bench: %d ticks of 100 ms after %d warm-up ticks, %d WebSocket messages/s\n",
                options_.ticks, options_.warmup, options_.rate);
    std::printf("stream: %zu WebSocket messages (%s), %zu sent in all\n", stream_.size(),
                options_.stream_file ? options_.stream_file : "generated", sent);
    std::printf("tick handler (process_messages + per-message work): p50 %.3f ms, p99 %.3f ms, "
                "max %.3f ms\n",
                quantile(tick_ms_, 0.5), quantile(tick_ms_, 0.99),
                tick_ms_.empty() ? 0.0 : *std::max_element(tick_ms_.begin(), tick_ms_.end()));
    const double a50 = quantile(anchor_ms_, 0.5), a99 = quantile(anchor_ms_, 0.99);
    std::printf("anchor, the bare pump (the same stream, messages only counted): p50 %.3f ms, "
                "p99 %.3f ms, max %.3f ms, %zu messages; the player's tick takes %.2fx (p50) and "
                "%.2fx (p99) its time\n",
                a50, a99, anchor_ms_.empty() ? 0.0 : *std::max_element(anchor_ms_.begin(), anchor_ms_.end()),
                anchor_handled_, a50 > 0 ? quantile(tick_ms_, 0.5) / a50 : 0.0,
                a99 > 0 ? quantile(tick_ms_, 0.99) / a99 : 0.0);
    std::printf("business messages handled: %zu in %.1f s = %.0f/s (%.1f per tick), %zu spoken "
                "texts; list holds %zu\n",
                handled_, seconds, seconds > 0 ? static_cast<double>(handled_) / seconds : 0.0,
                tick_ms_.empty() ? 0.0 : static_cast<double>(handled_) / static_cast<double>(tick_ms_.size()),
                spoken_, list_.size());
    double total_ms = 0, anchor_total_ms = 0;
    for (double t : tick_ms_) total_ms += t;
    for (double t : anchor_ms_) anchor_total_ms += t;
    std::printf("per message on the GUI thread: %.2f us, of which the pump alone %.2f us\n",
                handled_ ? 1000.0 * total_ms / static_cast<double>(handled_) : 0.0,
                anchor_handled_ ? 1000.0 * anchor_total_ms / static_cast<double>(anchor_handled_) : 0.0);
    std::printf("largest gap between ticks: %.1f ms (timer period 100 ms)\n", max_gap_ms_);
    if (options_.list_window)
      std::printf("list window refresh (500 rows, once a second): %zu refreshes, p50 %.3f ms, max "
                  "%.3f ms\n",
                  refresh_ms_.size(), quantile(refresh_ms_, 0.5),
                  refresh_ms_.empty() ? 0.0
                                      : *std::max_element(refresh_ms_.begin(), refresh_ms_.end()));
    std::printf("RSS: start %.1f MiB, after warm-up %.1f MiB, end %.1f MiB\n", rss_start_, rss_warm_,
                rss_end);
    std::printf("RSS every 10 s after warm-up (MiB):");
    for (double r : rss_series_) std::printf(" %.1f", r);
    std::printf("\n");
    std::printf("goal p99 under 1 ms per tick: %s\n",
                quantile(tick_ms_, 0.99) < 1.0 ? "met" : "NOT met");
    std::fflush(stdout);
    end_run(0);
  }

  void fail(const char* why) {
    finished_ = true;
    timer_.Stop();
    std::fprintf(stderr, "live GUI bench: %s\n", why);
    replay_.reset();
    client_->disconnect();
    anchor_->disconnect();
    end_run(1);
  }

  void end_run(int code) {
    wxTheApp->SetExitOnFrameDelete(true);
    exit_code = code;
    if (list_window_) list_window_->Close(true);
    Close(true);
  }

 public:
  static inline int exit_code = 1;

 private:
  Options options_;
  std::vector<std::string> stream_;
  wxTimer timer_;
  std::unique_ptr<WsTestServer> server_;
  std::unique_ptr<Replay> replay_;
  // Before the client, whose callbacks write to it.
  vorlent::playback::LiveDanmakuList list_;
  std::unique_ptr<vorlent::live::LiveDanmakuClientSync> client_;
  std::unique_ptr<vorlent::live::LiveDanmakuClientSync> anchor_;
  vorlent::playback::LiveDanmakuListWindow* list_window_ = nullptr;

  bool started_ = false, finished_ = false;
  int ticks_ = 0;
  std::size_t handled_in_tick_ = 0, spoken_in_tick_ = 0, handled_ = 0, spoken_ = 0;
  std::vector<double> tick_ms_, anchor_ms_, refresh_ms_;
  std::size_t anchor_in_tick_ = 0, anchor_handled_ = 0;
  double max_gap_ms_ = 0;
  Clock::time_point waiting_since_, last_tick_, measure_start_;
  double rss_start_ = 0, rss_warm_ = 0;
  std::vector<double> rss_series_;
};

Options g_options;

class BenchApp : public wxApp {
 public:
  bool OnInit() override {
    // The list as the program shows it, with the fixes' hooks on.
    vorlent::platform::install_accessibility_fixes();
    std::vector<std::string> stream =
        g_options.stream_file
            ? vorlent::bench::read_live_stream(g_options.stream_file)
            : vorlent::bench::generate_live_stream(
                  std::min(20000, (g_options.ticks + g_options.warmup + 50) * g_options.rate / 10 + 100));
    if (stream.empty()) {
      std::fprintf(stderr, "live GUI bench: the stream is empty\n");
      return false;
    }
    auto* frame = new BenchFrame(g_options, std::move(stream));
    frame->Show();
    return true;
  }
  int OnExit() override { return BenchFrame::exit_code; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    auto number = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return true;
    };
    bool ok = true;
    if (std::strcmp(argv[i], "--ticks") == 0) ok = number(g_options.ticks) && g_options.ticks > 0;
    else if (std::strcmp(argv[i], "--warmup") == 0) ok = number(g_options.warmup) && g_options.warmup >= 0;
    else if (std::strcmp(argv[i], "--rate") == 0)
      ok = number(g_options.rate) && g_options.rate > 0 && g_options.rate <= 10000;
    else if (std::strcmp(argv[i], "--list-window") == 0) g_options.list_window = true;
    else if (argv[i][0] == '-') ok = false;
    else g_options.stream_file = argv[i];
    if (!ok) {
      std::fprintf(stderr,
                   "usage: live_gui_bench [--ticks N] [--warmup N] [--rate N] [--list-window] [FILE]\n");
      return 2;
    }
  }
  XInitThreads();
  setenv("GDK_BACKEND", "x11", 1);
  int code = wxEntry(argc, argv);
  return code == 0 ? BenchFrame::exit_code : code;
}
