#include "live/live_danmaku_protocol.h"

#include <chrono>

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "live/live_message_fields.h"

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

// How a batch's inflation ended. Past the message's inflation cap a batch is
// skipped like a broken one; past what the message may hold, the rest of the
// message is dropped.
enum class Inflated { Whole, Failed, OverHeld };

Inflated out_of_room(std::size_t work) { return work == 0 ? Inflated::Failed : Inflated::OverHeld; }

// Streams a batch into `out` while staying inside the bytes this WebSocket
// message may still inflate (`work`) and hold (`limit`); what was inflated
// counts against `work` even when the batch fails, so a run of bombs cannot
// cost more than one cap of work.
Inflated inflate_zlib(z_stream& zs, const unsigned char* in, std::size_t len, std::size_t& work,
                      std::size_t limit, detail::MessageBytes& out) {
  if (inflateReset(&zs) != Z_OK) return Inflated::Failed;
  zs.next_in = nullptr;  // what the last batch left unread is not this one's
  zs.avail_in = 0;
  std::size_t remaining_in = len;
  const unsigned char* next_in = in;
  for (;;) {
    std::size_t room = out.make_room(work, limit);
    if (room == 0) return out_of_room(work);
    if (zs.avail_in == 0 && remaining_in > 0) {
      auto step = static_cast<uInt>(std::min<std::size_t>(remaining_in, 1u << 30));
      zs.next_in = const_cast<Bytef*>(next_in);
      zs.avail_in = step;
      next_in += step;
      remaining_in -= step;
    }
    room = std::min<std::size_t>(room, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(out.write_at());
    zs.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = room - zs.avail_out;
    out.wrote(produced);
    work -= produced;
    if (rc == Z_STREAM_END) return Inflated::Whole;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining_in == 0) return Inflated::Failed;  // cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Inflated::Failed;
  }
}

Inflated inflate_brotli(const unsigned char* in, std::size_t len, std::size_t& work,
                        std::size_t limit, detail::MessageBytes& out) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Inflated::Failed;
  std::size_t avail_in = len;
  const std::uint8_t* next_in = in;
  for (;;) {
    std::size_t room = out.make_room(work, limit);
    if (room == 0) return out_of_room(work);
    std::size_t avail_out = room;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.write_at());
    BrotliDecoderResult rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                           &avail_out, &next_out, nullptr);
    std::size_t produced = room - avail_out;
    out.wrote(produced);
    work -= produced;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return Inflated::Whole;
    if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return Inflated::Failed;  // broken or cut short
  }
}

using Batch = LiveDanmakuMessage::Batch;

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

struct ParseRun {
  std::size_t work = P::MAX_INFLATED_BYTES;  // bytes the batches may still inflate to
  double arrived = 0;  // taken on the first message
  std::vector<LivePacketEntry>* out = nullptr;
  bool full = false;  // a limit was reached: the rest is dropped unread

  // The bytes and records of every batch of this message, made at the first
  // batch; the message's own packets are the caller's bytes and their
  // records copy what they read.
  std::shared_ptr<Batch> block;
  ZlibInflater zlib;
  std::size_t entries_held = 0;  // the entries' records and copies, beyond the block
  // LiveDanmakuMessage::most_held_for as a line, for a record of its own and
  // one in the block.
  const std::size_t most_for_record[2] = {LiveDanmakuMessage::most_held_for(0, false),
                                          LiveDanmakuMessage::most_held_for(0, true)};
  const std::size_t most_per_byte[2] = {LiveDanmakuMessage::most_held_for(1, false) - most_for_record[0],
                                        LiveDanmakuMessage::most_held_for(1, true) - most_for_record[1]};

  // What this message's decoding holds: the block, the records and the list.
  std::size_t held() const {
    return (block ? LiveDanmakuMessage::batch_held_bytes(*block) : 0) + entries_held +
           out->capacity() * sizeof(LivePacketEntry);
  }
  // What may still be taken before held() is looked at again: each entry is
  // charged the most it can add, and a batch's inflation or the list's
  // growth looks again.
  std::size_t slack = 0;
  // Whether `more` bytes, and the list's next growth, stay within the bound.
  bool room_for(std::size_t more) {
    if (out->size() >= P::MAX_ENTRIES) {
      full = true;
      return false;
    }
    if (more <= slack && out->size() < out->capacity()) {
      slack -= more;
      return true;
    }
    std::size_t growth = out->size() == out->capacity()
                             ? std::max<std::size_t>(out->capacity(), 1) * 2 * sizeof(LivePacketEntry)
                             : 0;
    const std::size_t after = held() + growth + more;
    if (after > P::MAX_HELD_BYTES) {
      full = true;
      return false;
    }
    slack = growth > 0 ? 0 : P::MAX_HELD_BYTES - after;
    return true;
  }

  // Adds an entry that room_for let in.
  void keep(LivePacketEntry e) {
    entries_held += detail::heap_bytes(e.cmd) + e.message.held_bytes();
    out->push_back(std::move(e));
  }
  void take(LivePacketEntry e) {
    if (room_for(detail::heap_bytes(e.cmd))) keep(std::move(e));
  }

  // `readable_end`: how far past a body the reader may look (the block's
  // padding); null for the caller's bytes.
  void run(const unsigned char* data, std::size_t size, const unsigned char* readable_end, int depth) {
    std::size_t offset = 0;
    while (!full && size - offset >= P::HEADER_LENGTH) {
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
    switch (operation) {
      case P::OP_HEARTBEAT_REPLY:
        if (size >= 4) {
          LivePacketEntry e;
          e.kind = LivePacketEntry::Kind::Popularity;
          e.cmd = "_POPULARITY";
          e.popularity = be32(body);
          take(std::move(e));
        }
        return;
      case P::OP_CONNECT_SUCCESS: {
        LivePacketEntry e;
        e.kind = LivePacketEntry::Kind::ConnectSuccess;
        e.cmd = "_CONNECT_SUCCESS";
        take(std::move(e));
        return;
      }
      case P::OP_MESSAGE:
        break;
      default:
        return;
    }
    if (out->size() >= P::MAX_ENTRIES) {
      full = true;
      return;
    }
    if (version == P::PROTOCOL_VERSION_ZLIB || version == P::PROTOCOL_VERSION_BROTLI)
      return batch(body, size, version, depth);
    // The most a record of this body adds: its copies, a new run of records,
    // and the entry's copy of its cmd (at most the body again).
    const bool in_block = readable_end != nullptr;
    if (!room_for(most_for_record[in_block] + size * (most_per_byte[in_block] + 1) + 1)) return;
    if (arrived == 0)
      arrived = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string_view text(reinterpret_cast<const char*>(body), size);
    auto message = in_block ? LiveDanmakuMessage::from_batch(
                                  block, text, static_cast<std::size_t>(readable_end - body), arrived)
                            : LiveDanmakuMessage::from_json_text(text, arrived);
    if (!message) return;
    LivePacketEntry e;
    e.kind = LivePacketEntry::Kind::Message;
    e.cmd = message->cmd();
    e.message = std::move(*message);
    keep(std::move(e));
  }

  void batch(const unsigned char* body, std::size_t size, int version, int depth) {
    if (depth + 1 > P::MAX_BATCH_DEPTH) return;
    if (!block) {
      if (!room_for(LiveDanmakuMessage::new_batch_bytes())) return;
      block = LiveDanmakuMessage::make_batch();
    }
    detail::MessageBytes& bytes = LiveDanmakuMessage::batch_bytes(*block);
    const std::size_t others = held() - bytes.held_bytes();
    const std::size_t limit = others < P::MAX_HELD_BYTES ? P::MAX_HELD_BYTES - others : 0;
    slack = 0;  // the bytes may grow
    bytes.begin_batch();
    Inflated result = Inflated::Failed;
    if (version == P::PROTOCOL_VERSION_BROTLI)
      result = inflate_brotli(body, size, work, limit, bytes);
    else if (z_stream* zs = zlib.get())
      result = inflate_zlib(*zs, body, size, work, limit, bytes);
    if (result != Inflated::Whole) {
      bytes.drop_batch();
      if (result == Inflated::OverHeld) full = true;
      return;
    }
    std::size_t readable = 0;
    std::string_view inflated = bytes.end_batch(readable);
    const auto* start = reinterpret_cast<const unsigned char*>(inflated.data());
    run(start, inflated.size(), start + readable, depth + 1);
  }
};

}  // namespace

namespace detail {

namespace {

// First-size buffers waiting for their next batch. A few cover a steady
// stream (batches are released about as fast as they come); the rest are freed.
class BufferPool {
 public:
  static constexpr std::size_t kKept = 16;

  char* take() {
    {
      std::lock_guard lock(mutex_);
      if (count_ > 0) return kept_[--count_];
    }
    return allocate(BatchBytes::kFirstCapacity);
  }
  void give(char* data) {
    {
      std::lock_guard lock(mutex_);
      if (count_ < kKept) {
        kept_[count_++] = data;
        return;
      }
    }
    delete[] data;
  }
  ~BufferPool() {
    for (std::size_t i = 0; i < count_; ++i) delete[] kept_[i];
  }

  static char* allocate(std::size_t capacity) {
    char* data = new char[capacity + kReadPadding];
    std::memset(data + capacity, 0, kReadPadding);
    return data;
  }

 private:
  std::mutex mutex_;
  char* kept_[kKept] = {};
  std::size_t count_ = 0;
};

BufferPool& pool() {
  // Never destroyed: records may be released by threads that outlive main.
  static BufferPool* p = new BufferPool;
  return *p;
}

}  // namespace

BatchBytes::BatchBytes(std::size_t size)
    : data(size == kFirstCapacity ? pool().take() : BufferPool::allocate(size)), capacity(size) {}

BatchBytes::BatchBytes(BatchBytes&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      used(std::exchange(other.used, 0)) {}

BatchBytes& BatchBytes::operator=(BatchBytes&& other) noexcept {
  if (this != &other) {
    BatchBytes old(std::move(*this));
    data = std::exchange(other.data, nullptr);
    capacity = std::exchange(other.capacity, 0);
    used = std::exchange(other.used, 0);
  }
  return *this;
}

BatchBytes::~BatchBytes() {
  if (!data) return;
  if (capacity == kFirstCapacity)
    pool().give(data);
  else
    delete[] data;
}

void MessageBytes::begin_batch() { start_ = buffers_.empty() ? 0 : buffers_.back().used; }

std::size_t MessageBytes::make_room(std::size_t wanted, std::size_t limit) {
  if (wanted == 0) return 0;
  if (!buffers_.empty() && buffers_.back().used < buffers_.back().capacity)
    return std::min(buffers_.back().capacity - buffers_.back().used, wanted);
  // The batch so far moves to a new buffer: the first size, else half as big
  // again as the newest buffer (or the batch), never more than the batch can
  // still grow to nor than the limit leaves.
  const std::size_t partial = buffers_.empty() ? 0 : buffers_.back().used - start_;
  std::size_t size = BatchBytes::kFirstCapacity;
  if (!buffers_.empty()) {
    const std::size_t base = std::max(buffers_.back().capacity, partial);
    size = base + base / 2;
  }
  size = std::min(size, partial + wanted);
  if (held_ + kReadPadding >= limit) return 0;
  size = std::min(size, limit - held_ - kReadPadding);
  if (size <= partial) return 0;
  buffers_.reserve(buffers_.size() + 1);
  BatchBytes bigger(size);
  if (partial > 0) std::memcpy(bigger.data, buffers_.back().data + start_, partial);
  bigger.used = partial;
  held_ += bigger.held_bytes();
  if (!buffers_.empty() && start_ == 0) {
    // The batch was the buffer's only content: the buffer goes.
    held_ -= buffers_.back().held_bytes();
    buffers_.back() = std::move(bigger);
  } else {
    if (!buffers_.empty()) buffers_.back().used = start_;
    buffers_.push_back(std::move(bigger));
  }
  start_ = 0;
  return std::min(size - partial, wanted);
}

std::string_view MessageBytes::end_batch(std::size_t& readable) const {
  const BatchBytes& last = buffers_.back();
  readable = last.capacity + kReadPadding - start_;
  return std::string_view(last.data + start_, last.used - start_);
}

void MessageBytes::drop_batch() {
  if (buffers_.empty()) return;
  buffers_.back().used = start_;
  if (start_ == 0) {
    held_ -= buffers_.back().held_bytes();
    buffers_.pop_back();
  }
  start_ = buffers_.empty() ? 0 : buffers_.back().used;
}

}  // namespace detail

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
  ParseRun run;
  run.out = &out;
  try {
    run.run(reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  } catch (const std::bad_alloc&) {
    // Entries parsed so far stand; a failed allocation ends this message only.
  }
  if (dropped) *dropped = run.full;
  return out;
}

}  // namespace vorlent::live
