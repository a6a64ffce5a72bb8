// The danmaku document as the reader loads it for speech, then a walk of the
// position over it (speech is off, so nothing is spoken).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playback/danmaku_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorlent::playback::DanmakuReader reader;
  reader.speak_text = [](const std::string&) { return true; };
  reader.speech_available = [] { return false; };
  if (!reader.parse_danmaku_xml(std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  for (const auto& d : reader.danmaku_list()) (void)vorlent::playback::DanmakuReader::should_filter_danmaku(d.text);
  reader.seek_to_time(0);
  reader.update_position(30);
  reader.update_position(5);
  return 0;
}
