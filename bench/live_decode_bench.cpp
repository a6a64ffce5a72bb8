// Decodes a stream of live danmaku WebSocket messages, reads from each record
// what the player reads, and prints business messages per second on one core,
// beside two anchors measured in the same run on the same bytes: Brotli
// inflation alone, and a nlohmann DOM of every inner message.
//
//   live_decode_bench                 generated stream (20,000 messages)
//   live_decode_bench --write FILE    also writes the generated stream
//   live_decode_bench FILE            a recorded stream instead
//   --parse-only                      no anchors (for a profiler)
//
// A stream file is a run of records: a 4-byte big-endian length, then one
// WebSocket message's bytes.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "live/live_danmaku_protocol.h"

#ifndef VORLENT_SAMPLES_DIR
#error "VORLENT_SAMPLES_DIR must name tests/support/samples"
#endif

namespace {

using Json = nlohmann::json;
using vorlent::live::LiveDanmakuProtocol;
using vorlent::live::build_live_packet;
using vorlent::live::parse_live_packets;

Json load_sample(const std::string& name) {
  std::ifstream in(std::string(VORLENT_SAMPLES_DIR) + "/broadcastlv.chat.bilibili.com/sub/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

std::string brotli(const std::string& raw) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::vector<std::string> generate(int count) {
  static const char* kTexts[] = {"哈哈哈哈", "666", "前方高能", "awsl", "主播好厉害",
                                 "233333", "第一次来，关注了", "好耶！", "这波操作可以 respect",
                                 "晚上好晚上好晚上好"};
  static const char* kNames[] = {"路过的观众", "夜猫子", "bili_12345", "小明", "咸鱼一条"};
  const Json danmaku = load_sample("DANMU_MSG.json");
  const Json gift = load_sample("SEND_GIFT.json");
  const Json super_chat = load_sample("SUPER_CHAT_MESSAGE.json");
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> percent(0, 99), batch(1, 20), pick(0, 1 << 20);
  std::vector<std::string> stream;
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 49) {
      std::string body = "\x00\x00\x09\xa2[object Object]";
      body.assign("\x00\x00\x09\xa2", 4);
      stream.push_back(build_live_packet(body, 1, LiveDanmakuProtocol::OP_HEARTBEAT_REPLY));
      continue;
    }
    std::string inner;
    const int n = batch(rng);
    for (int k = 0; k < n; ++k) {
      const int r = percent(rng);
      const int v = pick(rng);
      Json m;
      if (r < 85) {
        m = danmaku;
        m["info"][1] = std::string(kTexts[v % 10]) + " " + std::to_string(v);
        m["info"][2][0] = 10000000 + v;
        m["info"][2][1] = kNames[v % 5];
      } else if (r < 97) {
        m = gift;
        m["data"]["uname"] = kNames[v % 5];
        m["data"]["num"] = 1 + v % 9;
      } else {
        m = super_chat;
        m["data"]["message"] = std::string(kTexts[v % 10]) + "，支持一下";
      }
      inner += build_live_packet(m.dump(), LiveDanmakuProtocol::PROTOCOL_VERSION_RAW,
                                 LiveDanmakuProtocol::OP_MESSAGE);
    }
    stream.push_back(build_live_packet(brotli(inner), LiveDanmakuProtocol::PROTOCOL_VERSION_BROTLI,
                                       LiveDanmakuProtocol::OP_MESSAGE));
  }
  return stream;
}

std::vector<std::string> read_stream(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> stream;
  std::size_t at = 0;
  while (all.size() - at >= 4) {
    auto* p = reinterpret_cast<const unsigned char*>(all.data() + at);
    std::size_t len = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    at += 4;
    if (len > all.size() - at) break;
    stream.push_back(all.substr(at, len));
    at += len;
  }
  return stream;
}

void write_stream(const char* path, const std::vector<std::string>& stream) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& m : stream) {
    const unsigned char len[4] = {static_cast<unsigned char>(m.size() >> 24),
                                  static_cast<unsigned char>(m.size() >> 16),
                                  static_cast<unsigned char>(m.size() >> 8),
                                  static_cast<unsigned char>(m.size())};
    out.write(reinterpret_cast<const char*>(len), 4);
    out.write(m.data(), static_cast<std::streamsize>(m.size()));
  }
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Inner JSON bodies of one message, inflating Brotli batches (one level).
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
      std::size_t out = scratch.size();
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
  const auto stream = read_path ? read_stream(read_path) : generate(20000);
  if (write_path) write_stream(write_path, stream);
  std::size_t bytes = 0;
  for (const auto& m : stream) bytes += m.size();

  const int runs = 5;
  std::size_t business = 0;
  std::size_t read_bytes = 0;
  double best_parse = 1e9, best_inflate = 1e9, best_dom = 1e9;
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
  const double dom_rate = best_dom > 0 ? 1.0 / best_dom : 0;
  std::printf("stream: %zu WebSocket messages, %zu bytes, %zu business messages\n",
              stream.size(), bytes, business);
  std::printf("parse_live_packets and the player's reads: %.0f messages/s (best of %d; %zu "
              "bytes read)\n",
              parse_rate, runs, read_bytes);
  std::printf("anchor, Brotli inflation alone: %.0f messages/s; parse takes %.2fx its time\n",
              inflate_rate, inflate_rate / parse_rate);
  std::printf("anchor, nlohmann DOM per message (after inflation): %.0f messages/s; parse is "
              "%.1fx faster\n",
              dom_rate, dom_rate > 0 ? parse_rate / dom_rate : 0.0);
  std::printf("goal 500000 messages/s: %s\n", parse_rate >= 500000 ? "met" : "NOT met");
  return 0;
}
