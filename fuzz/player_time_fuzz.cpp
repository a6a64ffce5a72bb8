// The player's jump-to-time text and the clock text it shows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "playback/player_time.h"

// Formats a time taken straight from the input, and one that first went through the parser, scaled
// by 1000: a parsed 90 is formatted as 90000.0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Finite, but of either sign and any size.
  const double ms = in.ConsumeFloatingPoint<double>();
  const std::string text = in.ConsumeRemainingBytesAsString();
  if (auto t = vorlent::playback::parse_time_string(text))
    (void)vorlent::playback::format_time(static_cast<double>(*t) * 1000.0);
  (void)vorlent::playback::format_time(ms);
  return 0;
}
