/*
 * Produces the WebSocket messages that the live benchmarks replay, and stores or reloads them as
 * length-prefixed records. Generation copies a parsed sample, overwrites a few of its fields,
 * frames it as a packet, joins a batch of such packets and wraps the Brotli-compressed batch in
 * one outer packet. Random draws happen in loop order from a single generator, so adding, removing
 * or reordering a draw changes all later content. The writer and reader share one record layout
 * and must change together.
 */
#include "live_stream.h"

#include <brotli/encode.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "live/live_danmaku_protocol.h"

#ifndef VORLENT_SAMPLES_DIR
#error "VORLENT_SAMPLES_DIR must name tests/support/samples"
#endif

namespace vorlent::bench {

namespace {

using Json = nlohmann::json;
using live::LiveDanmakuProtocol;
using live::build_live_packet;

Json load_sample(const std::string& name) {
  std::ifstream in(std::string(VORLENT_SAMPLES_DIR) + "/broadcastlv.chat.bilibili.com/sub/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

std::string brotli(const std::string& raw) {
  // The buffer has Brotli's worst-case size for this input. `size` goes in as that capacity and
  // comes out as the number of bytes written, which sets the length of the result.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

}  // namespace

std::vector<std::string> generate_live_stream(int count) {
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
    // True for i = 49, 99, 149 and so on. This branch draws nothing from the generator.
    if (i % 50 == 49) {
      std::string body = "\x00\x00\x09\xa2[object Object]";
      // The length is passed because the bytes begin with zero, where a plain C-string assignment
      // would stop.
      body.assign("\x00\x00\x09\xa2", 4);
      stream.push_back(build_live_packet(body, 1, LiveDanmakuProtocol::OP_HEARTBEAT_REPLY));
      continue;
    }
    std::string inner;
    const int n = batch(rng);
    for (int k = 0; k < n; ++k) {
      const int r = percent(rng);
      // One number picks all the variations: v = 12 gives text 2, name 2 and user id 10000012. It
      // is drawn for super chats too.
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
      // Each packet keeps its own header inside the batch, so a decoder has to split the
      // decompressed bytes again.
      inner += build_live_packet(m.dump(), LiveDanmakuProtocol::PROTOCOL_VERSION_RAW,
                                 LiveDanmakuProtocol::OP_MESSAGE);
    }
    stream.push_back(build_live_packet(brotli(inner), LiveDanmakuProtocol::PROTOCOL_VERSION_BROTLI,
                                       LiveDanmakuProtocol::OP_MESSAGE));
  }
  return stream;
}

std::vector<std::string> read_live_stream(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> stream;
  std::size_t at = 0;
  // `at` never passes the end, because a record is skipped only after its length was checked, so
  // this unsigned subtraction cannot wrap.
  while (all.size() - at >= 4) {
    auto* p = reinterpret_cast<const unsigned char*>(all.data() + at);
    // Big-endian: the bytes 00 00 01 02 give 258.
    std::size_t len = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    at += 4;
    // A record cut short ends the reading. The complete records before it are still returned.
    if (len > all.size() - at) break;
    stream.push_back(all.substr(at, len));
    at += len;
  }
  return stream;
}

void write_live_stream(const char* path, const std::vector<std::string>& stream) {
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

}  // namespace vorlent::bench
