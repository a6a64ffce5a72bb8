#pragma once
// Large buffers that are filled once from start to end (a danmaku document,
// its script) cost a page fault per 4 KiB on first touch. Backed by huge
// pages they cost one per 2 MiB; on virtual machines, where a fault is dear,
// that is most of a conversion's time.
#include <cstddef>

namespace vorlent::playback {

// Below this a buffer holds no whole huge page.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for huge pages behind the whole 2 MiB pages inside [data, data + size)
// that nothing has touched yet. Only a hint: memory already in use, a kernel
// without transparent huge pages, or a small buffer are left as they are.
void advise_huge_pages(const void* data, std::size_t size) noexcept;

}  // namespace vorlent::playback
