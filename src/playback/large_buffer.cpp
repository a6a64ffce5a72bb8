/*
 * Hints huge pages for the part of a buffer that fills whole 2 MiB pages.
 */
#include "playback/large_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorlent::playback {

void advise_huge_pages(const void* data, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  if (size < kHugePageBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down: 5 MiB beginning at address 1 MiB gives 2 to 6 MiB.
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePageBytes - 1);
  if (first >= last) return;
  // Fails harmlessly on memory that is not a private mapping.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace vorlent::playback
