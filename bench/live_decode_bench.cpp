// Decodes a stream of live danmaku WebSocket messages, reads from each record
// what the player reads, and prints business messages per second on one core,
// beside three anchors on the same bytes: Brotli inflation alone; inflation
// plus simdjson's first stage over each inner message, which any decoder that
// checks every message pays; and a nlohmann DOM of every inner message.
//
// The parse and the first two anchors are timed in the same passes, one after
// another in an order that turns with each pass, in this thread's CPU time
// (a loaded machine takes the core away between them, not within one's
// figure); the figures are medians over the passes, and each ratio is the
// median of the per-pass ratios.
//
//   live_decode_bench                 generated stream (20,000 messages)
//   live_decode_bench --write FILE    also writes the generated stream
//   live_decode_bench FILE            a recorded stream instead
//   --parse-only                      no anchors (for a profiler)
//
// A stream file is a run of records: a 4-byte big-endian length, then one
// WebSocket message's bytes.
#include <brotli/decode.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "live/live_danmaku_protocol.h"
#include "live_stream.h"

namespace {

using Json = nlohmann::json;
using vorlent::live::parse_live_packets;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Inner JSON bodies of one message, inflating Brotli batches (one level);
// each body is followed by at least simdjson's padding of readable bytes.
template <typename F>
void for_each_body(const std::string& msg, std::string& scratch, F&& f) {
  std::size_t at = 0;
  while (msg.size() - at >= 16) {
    auto* h = reinterpret_cast<const unsigned char*>(msg.data() + at);
    std::uint32_t len = be32(h);
    if (len < 16 || len > msg.size() - at) break;
    int version = (h[6] << 8) | h[7];
    std::uint32_t op = be32(h + 8);
    if (op == 5 && version == 3) {
      scratch.resize(8u << 20);
      std::size_t out = scratch.size() - simdjson::SIMDJSON_PADDING;
      if (BrotliDecoderDecompress(len - 16, h + 16, &out,
                                  reinterpret_cast<std::uint8_t*>(scratch.data())) ==
          BROTLI_DECODER_RESULT_SUCCESS) {
        std::size_t i = 0;
        while (out - i >= 16) {
          auto* q = reinterpret_cast<const unsigned char*>(scratch.data() + i);
          std::uint32_t l = be32(q);
          if (l < 16 || l > out - i) break;
          f(std::string_view(scratch.data() + i + 16, l - 16));
          i += l;
        }
      }
    }
    at += len;
  }
}

// What the player takes out of each record (its per-message work before the
// list): the kind, then the danmaku's text and sender, or the members of a
// gift or super chat. Returns their bytes so nothing is optimised away.
std::size_t text_size(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>().size();
  if (v.is_number()) return v.dump().size();
  return 0;
}

std::size_t member_size(const Json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  return it == obj.end() ? 0 : text_size(*it);
}

std::size_t read_like_player(const vorlent::live::LiveDanmakuMessage& m) {
  std::size_t n = m.cmd().size();
  if (m.is_danmaku()) {
    std::optional<std::string> text = m.get_danmaku_text();
    std::optional<std::string> user = m.get_danmaku_user();
    n += (text ? text->size() : 0) + (user ? user->size() : 0);
  } else if (m.is_gift()) {
    Json g = m.get_gift_info();
    n += member_size(g, "user_name") + member_size(g, "gift_name") + member_size(g, "gift_num");
  } else if (m.is_super_chat()) {
    Json sc = m.get_super_chat_info();
    n += member_size(sc, "user_name") + member_size(sc, "message");
  }
  return n;
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* write_path = nullptr;
  const char* read_path = nullptr;
  bool parse_only = false;
  int passes = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
      write_path = argv[++i];
    else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--parse-only") == 0)
      parse_only = true;
    else
      read_path = argv[i];
  }
  const auto stream = read_path ? vorlent::bench::read_live_stream(read_path) : vorlent::bench::generate_live_stream(20000);
  if (write_path) vorlent::bench::write_live_stream(write_path, stream);
  std::size_t bytes = 0;
  for (const auto& m : stream) bytes += m.size();

  std::size_t business = 0;
  std::size_t read_bytes = 0;
  std::size_t inflated = 0;
  std::size_t indexed = 0;
  simdjson::ondemand::parser stage1;
  std::string scratch;
  auto parse = [&] {
    std::size_t n = 0;
    for (const auto& m : stream)
      for (const auto& e : parse_live_packets(m))
        if (e.kind == vorlent::live::LivePacketEntry::Kind::Message) {
          ++n;
          read_bytes += read_like_player(e.message);
        }
    business = n;
  };
  auto inflate = [&] {
    std::size_t k = 0;
    for (const auto& m : stream) for_each_body(m, scratch, [&](std::string_view) { ++k; });
    inflated = k;
  };
  // iterate() runs the first stage (UTF-8, strings, structure index) over
  // the whole body and reads nothing.
  auto first_stage = [&] {
    std::size_t k = 0;
    for (const auto& m : stream)
      for_each_body(m, scratch, [&](std::string_view body) {
        simdjson::ondemand::document doc;
        k += stage1.iterate(body.data(), body.size(), body.size() + simdjson::SIMDJSON_PADDING)
                 .get(doc) == simdjson::SUCCESS;
      });
    indexed = k;
  };

  // One warm-up pass of each, uncounted: the first touches the pages.
  parse();
  if (!parse_only) {
    inflate();
    first_stage();
  }
  std::vector<std::function<void()>> work = {parse};
  if (!parse_only) {
    work.push_back(inflate);
    work.push_back(first_stage);
  }
  std::vector<std::vector<double>> times(work.size());
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t j = 0; j < work.size(); ++j) {
      const std::size_t which = (j + static_cast<std::size_t>(pass)) % work.size();
      const double t0 = thread_seconds();
      work[which]();
      times[which].push_back(thread_seconds() - t0);
    }
  }
  const double parse_s = median(times[0]);
  if (parse_only) {
    std::printf("parse_live_packets: %.0f messages/s (median of %d passes, thread CPU time; %zu "
                "bytes read)\n",
                static_cast<double>(business) / parse_s, passes, read_bytes);
    return 0;
  }
  if (inflated != business || indexed != business)
    std::fprintf(stderr, "anchors saw %zu and %zu of %zu messages\n", inflated, indexed, business);
  auto pass_ratios = [&](std::size_t anchor) {
    std::vector<double> r;
    for (int i = 0; i < passes; ++i) r.push_back(times[0][i] / times[anchor][i]);
    return r;
  };
  const std::vector<double> vs_inflate = pass_ratios(1), vs_stage1 = pass_ratios(2);
  const double inflate_s = median(times[1]), stage1_s = median(times[2]);

  // The DOM anchor is slow; one pass over a tenth of the stream.
  double dom_rate = 0;
  {
    const double t0 = thread_seconds();
    std::size_t k = 0;
    for (std::size_t i = 0; i < stream.size() / 10; ++i)
      for_each_body(stream[i], scratch, [&](std::string_view body) {
        Json j = Json::parse(body, nullptr, false);
        k += j.is_object();
      });
    const double dom = thread_seconds() - t0;
    dom_rate = dom > 0 ? static_cast<double>(k) / dom : 0;
  }

  const double n = static_cast<double>(business);
  const double parse_rate = n / parse_s;
  auto spread = [](const std::vector<double>& v) {
    return std::to_string(*std::min_element(v.begin(), v.end())).substr(0, 4) + " to " +
           std::to_string(*std::max_element(v.begin(), v.end())).substr(0, 4);
  };
  std::printf("stream: %zu WebSocket messages, %zu bytes, %zu business messages\n",
              stream.size(), bytes, business);
  std::printf("%d passes, each timing the three below one after another in thread CPU time; "
              "medians\n", passes);
  std::printf("parse_live_packets and the player's reads: %.4f s, %.0f messages/s (%zu bytes "
              "read)\n",
              parse_s, parse_rate, read_bytes);
  std::printf("anchor, Brotli inflation alone: %.4f s, %.0f messages/s; parse takes %.2fx its "
              "time (median of the passes' ratios; %s)\n",
              inflate_s, n / inflate_s, median(vs_inflate), spread(vs_inflate).c_str());
  std::printf("anchor, Brotli inflation and simdjson's first stage: %.4f s, %.0f messages/s; "
              "parse takes %.2fx its time (%s)\n",
              stage1_s, n / stage1_s, median(vs_stage1), spread(vs_stage1).c_str());
  std::printf("anchor, nlohmann DOM per message (after inflation, a tenth of the stream, one "
              "pass): %.0f messages/s; parse is %.1fx faster\n",
              dom_rate, dom_rate > 0 ? parse_rate / dom_rate : 0.0);
  std::printf("goal 500000 messages/s: %s; goal parse at most 1.25x Brotli alone: %s\n",
              parse_rate >= 500000 ? "met" : "NOT met",
              median(vs_inflate) <= 1.25 ? "met" : "NOT met");
  return 0;
}
