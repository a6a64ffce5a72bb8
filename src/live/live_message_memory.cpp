#include "live/live_message_memory.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vorlent::live::detail {

namespace {

// The smallest chunk: a message of its own costs about this much.
constexpr std::size_t kSmallest = 2 * 1024;

char* allocate_chunk(std::size_t size) {
  char* data = new char[size + kReadPadding];
  std::memset(data + size, 0, kReadPadding);
  return data;
}

// Pooled chunks waiting for their next message. A few cover a steady stream
// (messages are released about as fast as they come); the rest are freed.
class ChunkPool {
 public:
  static constexpr std::size_t kKept = 16;

  char* take() {
    {
      std::lock_guard lock(mutex_);
      if (count_ > 0) return kept_[--count_];
    }
    return allocate_chunk(MessageMemory::kPooledSize);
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

 private:
  std::mutex mutex_;
  char* kept_[kKept] = {};
  std::size_t count_ = 0;
};

ChunkPool& pool() {
  // Never destroyed: messages may be released by threads that outlive main.
  static ChunkPool* p = new ChunkPool;
  return *p;
}

}  // namespace

MessageMemory::~MessageMemory() {
  for (Cleanup* c = cleanups_; c; c = c->next) c->destroy(c->object);
  for (const Chunk& c : chunks_) release(c);
}

MessageMemory::Chunk MessageMemory::new_chunk(std::size_t size) {
  if (held_ + size + kReadPadding > cap_) throw Exhausted();
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(std::max<std::size_t>(4, 2 * chunks_.size()));
  char* data = size == kPooledSize ? pool().take() : allocate_chunk(size);
  held_ += size + kReadPadding;
  return {data, size, 0};
}

void MessageMemory::release(const Chunk& c) {
  if (c.size == kPooledSize)
    pool().give(c.data);
  else
    delete[] c.data;
  held_ -= c.size + kReadPadding;
}

void* MessageMemory::allocate(std::size_t size, std::size_t align) {
  if (!chunks_.empty()) {
    Chunk& c = chunks_.back();
    const std::size_t at = (c.used + align - 1) & ~(align - 1);
    if (at <= c.size && size <= c.size - at) {
      c.used = at + size;
      return c.data + at;
    }
  }
  // A new chunk as big as what is held already, within bounds, or the
  // request; its start is aligned as operator new aligns.
  chunks_.push_back(new_chunk(std::max(size, std::clamp(held_, kSmallest, kPooledSize))));
  chunks_.back().used = size;
  return chunks_.back().data;
}

std::string_view MessageMemory::copy(std::string_view text, bool padded) {
  auto* data = static_cast<char*>(allocate(text.size() + (padded ? kReadPadding : 0), 1));
  std::memcpy(data, text.data(), text.size());
  if (padded) std::memset(data + text.size(), 0, kReadPadding);
  return {data, text.size()};
}

void MessageMemory::open() { start_ = chunks_.empty() ? 0 : chunks_.back().used; }

char* MessageMemory::room(std::size_t wanted, std::size_t& got) {
  if (!chunks_.empty() && chunks_.back().used < chunks_.back().size) {
    Chunk& c = chunks_.back();
    got = std::min(c.size - c.used, wanted);
    return c.data + c.used;
  }
  // What was written moves to a new chunk: the pooled size, else half as big
  // again as what was written, never more than it can still grow to nor
  // than the cap leaves.
  const std::size_t partial = chunks_.empty() ? 0 : chunks_.back().used - start_;
  std::size_t size = std::min(std::max(kPooledSize, partial + partial / 2), partial + wanted);
  size = std::min(size, held_ + kReadPadding < cap_ ? cap_ - held_ - kReadPadding : 0);
  if (size <= partial) {
    drop();
    throw Exhausted();
  }
  Chunk bigger = new_chunk(size);
  if (partial > 0) std::memcpy(bigger.data, chunks_.back().data + start_, partial);
  bigger.used = partial;
  if (!chunks_.empty() && start_ == 0) {
    // What was written was all the chunk held: the chunk goes.
    release(chunks_.back());
    chunks_.back() = bigger;
  } else {
    if (!chunks_.empty()) chunks_.back().used = start_;
    chunks_.push_back(bigger);
  }
  start_ = 0;
  got = std::min(size - partial, wanted);
  return bigger.data + partial;
}

std::string_view MessageMemory::close(std::size_t& readable) {
  if (chunks_.empty()) {
    readable = 0;
    return {};
  }
  const Chunk& c = chunks_.back();
  readable = c.size + kReadPadding - start_;
  return {c.data + start_, c.used - start_};
}

void MessageMemory::drop() {
  if (chunks_.empty()) return;
  if (start_ == 0) {
    release(chunks_.back());
    chunks_.pop_back();
  } else {
    chunks_.back().used = start_;
  }
}

}  // namespace vorlent::live::detail
