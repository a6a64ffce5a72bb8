#include "live/live_danmaku_protocol.h"

#include <chrono>

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "live/live_message_memory.h"

namespace vorlent::live {

namespace {

using P = LiveDanmakuProtocol;

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}
std::uint16_t be16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Next code point of UTF-8 text; U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xe ? 2 : (b >> 3) == 0x1e ? 3 : -1;
  if (extra < 0) {
    ++i;
    return 0xfffd;
  }
  char32_t cp = extra == 0 ? b : b & (0x3f >> extra);
  if (i + extra >= s.size() && extra > 0) {
    ++i;
    return 0xfffd;
  }
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++i;
    return 0xfffd;
  }
  i += extra + 1;
  return cp;
}

void append_u_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xf]);
}

// A JSON string in the default writer's ASCII-only form: everything outside
// printable ASCII as \u escapes (surrogate pairs above the BMP).
void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (cp < 0x20) {
      append_u_escape(out, cp);
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
      append_u_escape(out, cp);
    } else {
      char32_t v = cp - 0x10000;
      append_u_escape(out, 0xd800 + (v >> 10));
      append_u_escape(out, 0xdc00 + (v & 0x3ff));
    }
  }
  out.push_back('"');
}

using detail::MessageMemory;

// Inflates a batch into `memory` within the bytes this WebSocket message may
// still inflate (`budget`); what was inflated counts against it even when
// the batch fails, so a run of bombs cannot cost more than one cap of work.
// False for a broken or cut batch and one past the budget; the memory's
// exhaustion throws.
bool inflate_zlib(z_stream& zs, const unsigned char* in, std::size_t len, std::size_t& budget,
                  MessageMemory& memory) {
  if (inflateReset(&zs) != Z_OK) return false;
  zs.next_in = nullptr;  // what the last batch left unread is not this one's
  zs.avail_in = 0;
  std::size_t remaining_in = len;
  const unsigned char* next_in = in;
  for (;;) {
    if (budget == 0) return false;
    std::size_t room = 0;
    char* out = memory.room(std::min<std::size_t>(budget, 1u << 30), room);
    if (zs.avail_in == 0 && remaining_in > 0) {
      auto step = static_cast<uInt>(std::min<std::size_t>(remaining_in, 1u << 30));
      zs.next_in = const_cast<Bytef*>(next_in);
      zs.avail_in = step;
      next_in += step;
      remaining_in -= step;
    }
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = room - zs.avail_out;
    memory.wrote(produced);
    budget -= produced;
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining_in == 0) return false;  // cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  }
}

bool inflate_brotli(const unsigned char* in, std::size_t len, std::size_t& budget,
                    MessageMemory& memory) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return false;
  std::size_t avail_in = len;
  const std::uint8_t* next_in = in;
  for (;;) {
    if (budget == 0) return false;
    std::size_t room = 0;
    auto* next_out = reinterpret_cast<std::uint8_t*>(memory.room(budget, room));
    std::size_t avail_out = room;
    BrotliDecoderResult rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                           &avail_out, &next_out, nullptr);
    std::size_t produced = room - avail_out;
    memory.wrote(produced);
    budget -= produced;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return true;
    if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return false;  // broken or cut short
  }
}

// One inflater for every zlib batch of a message: a batch of thousands of
// batches must not set up (and allocate) zlib's state for each.
struct ZlibInflater {
  z_stream zs{};
  bool ready = false;
  ZlibInflater() = default;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() {
    if (ready) inflateEnd(&zs);
  }
  z_stream* get() {
    if (!ready) ready = inflateInit(&zs) == Z_OK;
    return ready ? &zs : nullptr;
  }
};

// The entry cap is reached: the rest of the message is dropped unread.
struct EntriesFull {};

struct ParseRun {
  explicit ParseRun(std::vector<LivePacketEntry>& entries) : out(entries) {}

  std::vector<LivePacketEntry>& out;
  // What the message's batches, records and copies are allocated from, made
  // at the first of them and shared by the messages.
  std::shared_ptr<MessageMemory> memory;
  std::size_t budget = P::MAX_INFLATED_BYTES;  // bytes the batches may still inflate to
  double arrived = 0;                          // taken on the first message
  ZlibInflater zlib;

  MessageMemory& memory_now() {
    if (!memory) memory = std::make_shared<MessageMemory>(P::MAX_HELD_BYTES);
    return *memory;
  }
  void room_for_entry() const {
    if (out.size() >= P::MAX_ENTRIES) throw EntriesFull{};
  }

  // `readable_end`: how far past a body the reader may look, inside the
  // memory; null for the caller's bytes.
  void run(const unsigned char* data, std::size_t size, const unsigned char* readable_end, int depth) {
    std::size_t offset = 0;
    while (size - offset >= P::HEADER_LENGTH) {
      const unsigned char* h = data + offset;
      std::uint32_t packet_length = be32(h);
      std::uint16_t header_length = be16(h + 4);
      std::uint16_t version = be16(h + 6);
      std::uint32_t operation = be32(h + 8);
      if (packet_length == 0 || packet_length < header_length) return;
      // A packet that claims more than there is gets what remains.
      std::size_t available = size - offset;
      std::size_t length = std::min<std::size_t>(packet_length, available);
      std::size_t body_start = std::min<std::size_t>(header_length, length);
      const unsigned char* body = h + body_start;
      std::size_t body_size = length - body_start;
      offset += length;
      packet(body, body_size, readable_end, version, operation, depth);
    }
  }

  void packet(const unsigned char* body, std::size_t size, const unsigned char* readable_end,
              int version, std::uint32_t operation, int depth) {
    LivePacketEntry e;
    switch (operation) {
      case P::OP_HEARTBEAT_REPLY:
        if (size < 4) return;
        room_for_entry();
        e.kind = LivePacketEntry::Kind::Popularity;
        e.cmd = "_POPULARITY";
        e.popularity = be32(body);
        out.push_back(std::move(e));
        return;
      case P::OP_CONNECT_SUCCESS:
        room_for_entry();
        e.kind = LivePacketEntry::Kind::ConnectSuccess;
        e.cmd = "_CONNECT_SUCCESS";
        out.push_back(std::move(e));
        return;
      case P::OP_MESSAGE:
        break;
      default:
        return;
    }
    room_for_entry();
    if (version == P::PROTOCOL_VERSION_ZLIB || version == P::PROTOCOL_VERSION_BROTLI)
      return batch(body, size, version, depth);
    if (arrived == 0)
      arrived = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::size_t readable = readable_end ? static_cast<std::size_t>(readable_end - body) : 0;
    memory_now();
    auto message = LiveDanmakuMessage::from_body(
        memory, std::string_view(reinterpret_cast<const char*>(body), size), readable, arrived);
    if (!message) return;
    e.kind = LivePacketEntry::Kind::Message;
    e.message = std::move(*message);
    e.cmd = e.message.cmd();
    out.push_back(std::move(e));
  }

  void batch(const unsigned char* body, std::size_t size, int version, int depth) {
    if (depth + 1 > P::MAX_BATCH_DEPTH) return;
    MessageMemory& m = memory_now();
    m.open();
    bool whole = false;
    if (version == P::PROTOCOL_VERSION_BROTLI)
      whole = inflate_brotli(body, size, budget, m);
    else if (z_stream* zs = zlib.get())
      whole = inflate_zlib(*zs, body, size, budget, m);
    if (!whole) {
      m.drop();
      return;
    }
    std::size_t readable = 0;
    std::string_view inflated = m.close(readable);
    const auto* start = reinterpret_cast<const unsigned char*>(inflated.data());
    run(start, inflated.size(), start + readable, depth + 1);
  }
};

}  // namespace

std::string build_live_packet(std::string_view data, int protocol_version, int operation) {
  std::string out;
  out.reserve(P::HEADER_LENGTH + data.size());
  put_be(out, P::HEADER_LENGTH + data.size(), 4);
  put_be(out, P::HEADER_LENGTH, 2);
  put_be(out, static_cast<std::uint16_t>(protocol_version), 2);
  put_be(out, static_cast<std::uint32_t>(operation), 4);
  put_be(out, 1, 4);
  out.append(data);
  return out;
}

std::string build_live_auth_packet(std::int64_t uid, std::int64_t room_id,
                                   std::string_view token) {
  std::string body = "{\"uid\": " + std::to_string(uid) + ", \"roomid\": " +
                     std::to_string(room_id) +
                     ", \"protover\": 3, \"platform\": \"web\", \"type\": 2, \"key\": ";
  append_json_string(body, token);
  body += "}";
  return build_live_packet(body, P::PROTOCOL_VERSION_HEARTBEAT, P::OP_USER_AUTH);
}

std::string build_live_heartbeat_packet() {
  return build_live_packet({}, P::PROTOCOL_VERSION_HEARTBEAT, P::OP_HEARTBEAT);
}

std::vector<LivePacketEntry> parse_live_packets(std::string_view data, bool* dropped) {
  std::vector<LivePacketEntry> out;
  // A batch holds up to a few dozen packets: no regrowth for the usual ones.
  out.reserve(32);
  ParseRun run(out);
  bool full = false;
  try {
    run.run(reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  } catch (const EntriesFull&) {
    full = true;
  } catch (const std::bad_alloc&) {
    // The message's memory is used up (or the system's): the entries parsed
    // so far stand.
    full = true;
  }
  if (dropped) *dropped = full;
  return out;
}

}  // namespace vorlent::live
