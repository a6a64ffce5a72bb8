/*
 * Builds the binary packets of the live message stream as strings, and turns decoded entries back
 * into short text a test can compare. The builders nest: a JSON body passes through message() and
 * packet() to build_live_packet(), and a batch is a run of such packets, compressed and wrapped in
 * one more packet whose version names the compression. header() stands apart and writes its fields
 * without seeing a body. The functions share no state, so the order of calls is free.
 */
#pragma once
// Packet builders for the live tests: plain messages, zlib and Brotli batches.
#include <brotli/encode.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "live/live_danmaku_protocol.h"

namespace vorlent::live::test {

using P = LiveDanmakuProtocol;

// A header with any field values, for lying lengths.
inline std::string header(std::uint32_t packet_length, std::uint16_t header_length,
                          std::uint16_t version, std::uint32_t operation) {
  // Most significant byte first: with n = 2, 0x0102 is shifted by 8, then by 0, and goes out as 01
  // 02. The five fields make 16 bytes, the last one 0.
  std::string h;
  auto put = [&h](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(packet_length, 4);
  put(header_length, 2);
  put(version, 2);
  put(operation, 4);
  put(0, 4);
  return h;
}

inline std::string packet(std::string_view body, int version, int operation) {
  return build_live_packet(body, version, operation);
}

inline std::string message(std::string_view json, int version = P::PROTOCOL_VERSION_RAW) {
  return packet(json, version, P::OP_MESSAGE);
}

// The text goes into the JSON unescaped: a quote or backslash in it must already be written the
// way JSON wants it.
inline std::string danmaku(int n, std::string_view text = "hi") {
  return message(R"({"cmd":"DANMU_MSG","n":)" + std::to_string(n) + R"(,"info":[[0,1,25,255],")" +
                 std::string(text) + R"(",[42,"user"]]})");
}

inline std::string zlib_bytes(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  // The size went in as the room available and came back as the length written; uncut, zero bytes
  // would trail the stream.
  out.resize(size);
  return out;
}

inline std::string brotli_bytes(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

inline std::string zlib_batch(const std::string& inner) {
  return packet(zlib_bytes(inner), P::PROTOCOL_VERSION_ZLIB, P::OP_MESSAGE);
}
inline std::string brotli_batch(const std::string& inner) {
  return packet(brotli_bytes(inner), P::PROTOCOL_VERSION_BROTLI, P::OP_MESSAGE);
}

// One zlib batch of `count` packets, each itself a zlib batch of one tiny
// message numbered from `first`: a few bytes per message on the wire, and a
// batch of its own for each.
inline std::string nested_tiny_batches(int first, int count) {
  // With first 10 and count 3 the messages carry n = 10, 11 and 12, and a reader has to unpack two
  // levels to reach them.
  std::string inner;
  for (int n = first; n < first + count; ++n)
    inner += zlib_batch(message(R"({"cmd":"X","n":)" + std::to_string(n) + "}"));
  return zlib_batch(inner);
}

inline std::string popularity(std::uint32_t value) {
  std::string body;
  // The body is the bare number, not JSON: 500 (0x1F4) goes out as 00 00 01 F4.
  for (int i = 3; i >= 0; --i) body.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return packet(body, 1, P::OP_HEARTBEAT_REPLY);
}

inline std::string connect_reply() {
  return packet(R"({"code":0})", 1, P::OP_CONNECT_SUCCESS);
}

// "pop 500", "connect", "DANMU_MSG#3" (the `n` member) or the cmd alone.
inline std::string describe(const LivePacketEntry& e) {
  switch (e.kind) {
    case LivePacketEntry::Kind::Popularity:
      return "pop " + std::to_string(e.popularity);
    case LivePacketEntry::Kind::ConnectSuccess:
      return "connect";
    case LivePacketEntry::Kind::Message:
      break;
  }
  const auto& data = e.message.data();
  if (data.contains("n")) return std::string(e.cmd) + "#" + data["n"].dump();
  return std::string(e.cmd);
}

inline std::vector<std::string> describe_all(const std::vector<LivePacketEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(describe(e));
  return out;
}

}  // namespace vorlent::live::test
