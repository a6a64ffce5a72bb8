// Danmaku documents from the service: the converter (which parses in the
// document's own buffer) and the reader (which parses a copy) must agree on
// which documents parse, and neither may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "playback/danmaku_converter.h"
#include "playback/danmaku_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string doc(reinterpret_cast<const char*>(data), size);
  bool converted = true;
  try {
    (void)vorlent::playback::convert_xml_to_ass_improved(doc);
  } catch (const vorlent::playback::DanmakuConversionError&) {
    converted = false;
  }
  vorlent::playback::DanmakuReader reader;
  if (reader.parse_danmaku_xml(doc) != converted) std::abort();
  return 0;
}
