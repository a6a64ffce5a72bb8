#pragma once
// What the live tests read of this process's memory: its resident and peak
// sizes, and what the allocator has handed out.
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace vorlent::live::test {

// Sanitizer builds have an allocator of their own and keep freed memory in
// quarantine: the figures below say nothing about ours there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsOurs = false;
#else
constexpr bool kPeakIsOurs = true;
#endif

// A field of /proc/self/status in KiB (VmRSS; VmHWM, the peak since
// reset_peak()); -1 when absent.
inline long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Memory freed by an earlier case goes back to the system first, so that a
// case's peak counts what it takes itself.
inline long resident_after_trim() {
  ::malloc_trim(0);
  return status_kb("VmRSS");
}

// What the allocator has handed out and not yet been given back.
inline std::size_t in_use_bytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace vorlent::live::test
