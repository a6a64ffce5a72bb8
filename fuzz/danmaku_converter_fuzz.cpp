// The danmaku document as the comment host sends it, into the ASS script.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "playback/danmaku_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    (void)vorlent::playback::convert_xml_to_ass_improved(std::string(xml));
    // Another picture size moves rows and the centre.
    (void)vorlent::playback::convert_xml_to_ass_improved(std::string(xml), std::nullopt, 1280, 720);
  } catch (const vorlent::playback::DanmakuConversionError&) {
    // A document that does not parse is an error, not a crash.
  }
  return 0;
}
