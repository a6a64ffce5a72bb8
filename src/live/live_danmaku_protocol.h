#pragma once
// The wire format of the live danmaku connection: 16-byte big-endian headers
// in front of a body; one WebSocket message holds packets back to back, and a
// compressed batch holds a run of packets again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_danmaku_message.h"

namespace vorlent::live {

struct LiveDanmakuProtocol {
  static constexpr std::size_t HEADER_LENGTH = 16;
  static constexpr int PROTOCOL_VERSION_RAW = 0;
  static constexpr int PROTOCOL_VERSION_HEARTBEAT = 1;
  static constexpr int PROTOCOL_VERSION_ZLIB = 2;
  static constexpr int PROTOCOL_VERSION_BROTLI = 3;
  static constexpr int OP_HEARTBEAT = 2;
  static constexpr int OP_HEARTBEAT_REPLY = 3;
  static constexpr int OP_MESSAGE = 5;
  static constexpr int OP_USER_AUTH = 7;
  static constexpr int OP_CONNECT_SUCCESS = 8;
  static constexpr int HEARTBEAT_INTERVAL = 30;  // seconds

  // Limits on what one received WebSocket message may unfold into. The
  // service nests batches one level deep and puts a few dozen messages in
  // one; entries past MAX_ENTRIES are dropped, so that a batch of tiny
  // messages costs bounded work. MAX_HELD_BYTES caps the memory the
  // message's parse allocates from, however many batches it comes in: their
  // inflated bytes (a growing batch's old copy included), the records and
  // their copies; once it is used up, the rest is dropped too. Inflation past
  // MAX_INFLATED_BYTES in all skips the batch, as a broken one is.
  static constexpr std::size_t MAX_INFLATED_BYTES = 16u * 1024 * 1024;
  static constexpr std::size_t MAX_HELD_BYTES = 32u * 1024 * 1024;
  static constexpr std::size_t MAX_ENTRIES = 4096;
  static constexpr int MAX_BATCH_DEPTH = 3;
  static constexpr int MAX_JSON_DEPTH = 64;
};

// One entry of a parsed run: the two records the parser makes itself
// ("_POPULARITY", "_CONNECT_SUCCESS") or a JSON object the server sent.
struct LivePacketEntry {
  enum class Kind { Popularity, ConnectSuccess, Message };
  Kind kind = Kind::Message;
  // "_POPULARITY", "_CONNECT_SUCCESS" or the message's cmd, which lives as
  // long as the message does.
  std::string_view cmd;
  std::uint32_t popularity = 0;  // Kind::Popularity
  LiveDanmakuMessage message;    // Kind::Message
};

// 16-byte header (sequence 1) followed by `data`.
std::string build_live_packet(std::string_view data, int protocol_version, int operation);
// The auth packet: {"uid": .., "roomid": .., "protover": 3, "platform": "web",
// "type": 2, "key": ".."} in the default JSON writer's form (ASCII only).
std::string build_live_auth_packet(std::int64_t uid, std::int64_t room_id, std::string_view token);
std::string build_live_heartbeat_packet();

// The entries of one received binary WebSocket message, in stream order, at
// most MAX_ENTRIES of them, within MAX_HELD_BYTES (`dropped`, when given,
// tells whether more were there). Never throws; malformed packets yield
// nothing and the run goes on.
std::vector<LivePacketEntry> parse_live_packets(std::string_view data, bool* dropped = nullptr);

}  // namespace vorlent::live
