#pragma once
// The memory of one received WebSocket message's parse: the inflated bytes of
// its batches, nested or not, its records and their copies. It is taken in
// chunks that live as long as any message of it does, and it has a cap: an
// allocation past it throws Exhausted, which ends the parse of the message
// (what was parsed before stands).
#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlent::live::detail {

// The reader reads this many bytes past a body's end.
constexpr std::size_t kReadPadding = 64;  // simdjson's SIMDJSON_PADDING

class MessageMemory {
 public:
  struct Exhausted : std::bad_alloc {
    const char* what() const noexcept override { return "the live message's memory is used up"; }
  };
  // Chunks of this size go back to a small pool shared by all threads, so a
  // steady stream reuses warm memory instead of asking the allocator (and
  // the kernel) for fresh pages per message.
  static constexpr std::size_t kPooledSize = 64 * 1024;

  explicit MessageMemory(std::size_t cap) : cap_(cap) {}
  MessageMemory(const MessageMemory&) = delete;
  MessageMemory& operator=(const MessageMemory&) = delete;
  ~MessageMemory();

  // `align` at most alignof(std::max_align_t).
  void* allocate(std::size_t size, std::size_t align);
  // A T made here, destroyed with the memory.
  template <typename T, typename... Args>
  T& make(Args&&... args);
  // A copy of `text`; with `padded`, kReadPadding readable bytes follow it.
  std::string_view copy(std::string_view text, bool padded = false);

  // One batch's bytes as they are inflated, after what the memory holds:
  // `room` gives where the next go, 1 to `wanted` bytes (what was written
  // moves to a bigger chunk when the chunk is full, before anything reads
  // it); `wrote` counts them; `close` ends them where they stand, readable in
  // place from then on; `drop` forgets them. Nothing else is allocated from
  // `open` until `close` or `drop`.
  void open();
  char* room(std::size_t wanted, std::size_t& got);
  void wrote(std::size_t n) { chunks_.back().used += n; }
  // The bytes, and how many may be read from their start.
  std::string_view close(std::size_t& readable);
  void drop();

  // Every chunk's bytes, padding included.
  std::size_t held() const { return held_; }

 private:
  struct Chunk {
    char* data;
    std::size_t size;  // usable bytes; kReadPadding readable ones follow
    std::size_t used;
  };
  struct Cleanup {
    void (*destroy)(void*);
    void* object;
    Cleanup* next;
  };

  // A chunk of `size` usable bytes, or Exhausted past the cap; the list
  // has room for it.
  Chunk new_chunk(std::size_t size);
  void release(const Chunk& c);

  std::size_t cap_;
  std::size_t held_ = 0;
  std::vector<Chunk> chunks_;  // the newest last; allocations come from it
  Cleanup* cleanups_ = nullptr;
  std::size_t start_ = 0;  // of the open batch, in the newest chunk
};

template <typename T, typename... Args>
T& MessageMemory::make(Args&&... args) {
  if constexpr (std::is_trivially_destructible_v<T>) {
    return *new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  } else {
    auto* cleanup = static_cast<Cleanup*>(allocate(sizeof(Cleanup), alignof(Cleanup)));
    T* object = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    *cleanup = {[](void* p) { static_cast<T*>(p)->~T(); }, object, cleanups_};
    cleanups_ = cleanup;
    return *object;
  }
}

}  // namespace vorlent::live::detail
