#pragma once
// What the message reader takes out of one body without building a DOM:
// views into the body (raw JSON of a member, texts without escapes) or into
// the reader's string buffer (unescaped texts), the latter valid until the
// same thread reads the next body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::live::detail {

// Members of the gift and super-chat records, at the top level and in `data`.
enum RecordField {
  GiftName, Num, Uname, Uid, Price, TotalCoin, Message, BackgroundColor, UserInfoUname,
  kRecordFieldCount
};

struct MessageFields {
  bool has_cmd = false;
  std::string_view cmd;  // unescaped
  bool has_text = false;
  bool text_in_body = false;  // else in the reader's buffer
  std::string_view text;      // unescaped
  bool has_user = false;
  bool user_in_body = false;
  std::string_view user;
  bool has_uid = false;
  std::int64_t uid = 0;
  bool has_color = false;
  std::int64_t color = 0;
  // Raw JSON text of each member; empty when absent.
  std::string_view top[kRecordFieldCount];
  std::string_view nested[kRecordFieldCount];
};

// The reader reads this many bytes past a body's end.
constexpr std::size_t kReadPadding = 64;  // simdjson's SIMDJSON_PADDING

// One buffer of inflated bytes, with `kReadPadding` readable zero bytes
// behind `capacity`. Buffers of the first size go back to a small pool shared
// by all threads when released, so a steady stream reuses warm memory instead
// of asking the allocator (and the kernel) for fresh pages per message.
struct BatchBytes {
  static constexpr std::size_t kFirstCapacity = 64 * 1024;

  char* data = nullptr;
  std::size_t capacity = 0;  // usable bytes, the padding not counted
  std::size_t used = 0;

  BatchBytes() = default;
  explicit BatchBytes(std::size_t capacity);
  BatchBytes(const BatchBytes&) = delete;
  BatchBytes& operator=(const BatchBytes&) = delete;
  BatchBytes(BatchBytes&& other) noexcept;
  BatchBytes& operator=(BatchBytes&& other) noexcept;
  ~BatchBytes();

  std::size_t held_bytes() const { return data ? capacity + kReadPadding : 0; }
};

// The inflated bytes of every batch of one WebSocket message, nested or not.
// A batch is written after the previous one in the newest buffer; one that
// outgrows it moves to a bigger buffer before anything reads it, and a buffer
// holding a finished batch never moves. So records read their bytes in place,
// and a batch costs no buffer of its own however many a message holds.
class MessageBytes {
 public:
  MessageBytes() = default;
  MessageBytes(const MessageBytes&) = delete;
  MessageBytes& operator=(const MessageBytes&) = delete;

  // The next batch starts after the last one.
  void begin_batch();
  // Room for the batch being written: at least one byte and at most `wanted`,
  // or 0 when making it would hold more than `limit` bytes in all (a moving
  // batch's old buffer counted until it is released).
  std::size_t make_room(std::size_t wanted, std::size_t limit);
  char* write_at() { return buffers_.back().data + buffers_.back().used; }
  void wrote(std::size_t n) { buffers_.back().used += n; }
  // The finished batch, and how many bytes are readable from its start.
  std::string_view end_batch(std::size_t& readable) const;
  // Forgets the batch being written; a buffer it leaves empty is released.
  void drop_batch();

  // Every buffer's capacity and padding.
  std::size_t held_bytes() const { return held_; }

 private:
  std::vector<BatchBytes> buffers_;
  std::size_t start_ = 0;  // of the batch being written, in the newest buffer
  std::size_t held_ = 0;
};

// What a string holds beyond itself: nothing while its text fits inside.
inline std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

// Reads one body (padded: `capacity` bytes are readable). False when it is not
// one JSON object: not JSON, another kind of value, or something after it.
bool read_message_fields(const char* data, std::size_t size, std::size_t capacity,
                         MessageFields& out);

}  // namespace vorlent::live::detail
