// Decodes a stream of live danmaku WebSocket messages, reads from each record
// what the player reads, and prints business messages per second on one core,
// beside three anchors measured in the same run on the same bytes: Brotli
// inflation alone; inflation plus simdjson's first stage over each inner
// message, which any decoder that checks every message pays; and a nlohmann
// DOM of every inner message.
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

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* write_path = nullptr;
  const char* read_path = nullptr;
  bool parse_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
      write_path = argv[++i];
    else if (std::strcmp(argv[i], "--parse-only") == 0)
      parse_only = true;
    else
      read_path = argv[i];
  }
  const auto stream = read_path ? vorlent::bench::read_live_stream(read_path) : vorlent::bench::generate_live_stream(20000);
  if (write_path) vorlent::bench::write_live_stream(write_path, stream);
  std::size_t bytes = 0;
  for (const auto& m : stream) bytes += m.size();

  const int runs = 5;
  std::size_t business = 0;
  std::size_t read_bytes = 0;
  double best_parse = 1e9, best_inflate = 1e9, best_stage1 = 1e9, best_dom = 1e9;
  simdjson::ondemand::parser stage1;
  std::string scratch;
  for (int run = 0; run < runs; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t n = 0;
    for (const auto& m : stream)
      for (const auto& e : parse_live_packets(m))
        if (e.kind == vorlent::live::LivePacketEntry::Kind::Message) {
          ++n;
          read_bytes += read_like_player(e.message);
        }
    best_parse = std::min(best_parse, seconds_since(t0));
    business = n;
    if (parse_only) continue;

    t0 = std::chrono::steady_clock::now();
    std::size_t k = 0;
    for (const auto& m : stream) for_each_body(m, scratch, [&](std::string_view) { ++k; });
    best_inflate = std::min(best_inflate, seconds_since(t0));

    // iterate() runs the first stage (UTF-8, strings, structure index) over
    // the whole body and reads nothing.
    t0 = std::chrono::steady_clock::now();
    std::size_t indexed = 0;
    for (const auto& m : stream)
      for_each_body(m, scratch, [&](std::string_view body) {
        simdjson::ondemand::document doc;
        indexed += stage1.iterate(body.data(), body.size(), body.size() + simdjson::SIMDJSON_PADDING)
                       .get(doc) == simdjson::SUCCESS;
      });
    best_stage1 = std::min(best_stage1, seconds_since(t0));
    if (indexed != business) std::fprintf(stderr, "stage-one anchor indexed %zu of %zu\n", indexed, business);
  }
  if (parse_only) {
    std::printf("parse_live_packets: %.0f messages/s (%zu bytes read)\n",
                static_cast<double>(business) / best_parse, read_bytes);
    return 0;
  }
  // The DOM anchor is slow; one pass over a tenth of the stream.
  {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t k = 0;
    for (std::size_t i = 0; i < stream.size() / 10; ++i)
      for_each_body(stream[i], scratch, [&](std::string_view body) {
        Json j = Json::parse(body, nullptr, false);
        k += j.is_object();
      });
    const double dom = seconds_since(t0);
    best_dom = k ? dom / static_cast<double>(k) : 0;
  }

  const double parse_rate = static_cast<double>(business) / best_parse;
  const double inflate_rate = static_cast<double>(business) / best_inflate;
  const double stage1_rate = static_cast<double>(business) / best_stage1;
  const double dom_rate = best_dom > 0 ? 1.0 / best_dom : 0;
  std::printf("stream: %zu WebSocket messages, %zu bytes, %zu business messages\n",
              stream.size(), bytes, business);
  std::printf("parse_live_packets and the player's reads: %.0f messages/s (best of %d; %zu "
              "bytes read)\n",
              parse_rate, runs, read_bytes);
  std::printf("anchor, Brotli inflation alone: %.0f messages/s; parse takes %.2fx its time\n",
              inflate_rate, inflate_rate / parse_rate);
  std::printf("anchor, Brotli inflation and simdjson's first stage alone: %.0f messages/s; parse "
              "takes %.2fx its time\n",
              stage1_rate, stage1_rate / parse_rate);
  std::printf("anchor, nlohmann DOM per message (after inflation): %.0f messages/s; parse is "
              "%.1fx faster\n",
              dom_rate, dom_rate > 0 ? parse_rate / dom_rate : 0.0);
  std::printf("goal 500000 messages/s: %s\n", parse_rate >= 500000 ? "met" : "NOT met");
  return 0;
}
