// The danmaku document as the comment host sends it, into the ASS script;
// and the one-pass reader of the plain form against the full parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "playback/danmaku_converter.h"
#include "playback/danmaku_text.h"

namespace {

using vorlent::playback::DanmakuEntry;

struct Collect final : vorlent::playback::PlainDanmakuVisitor {
  std::vector<DanmakuEntry> entries;
  void on_danmaku(std::string_view text, std::string_view p) override {
    if (auto e = vorlent::playback::read_danmaku_fields(text, p)) entries.push_back(*e);
  }
};

bool same(const DanmakuEntry& a, const DanmakuEntry& b) {
  return a.time == b.time && a.mode == b.mode && a.size == b.size && a.color == b.color &&
         a.text == b.text;
}

// What the one-pass reader accepts, the parser must read to the same entries.
void check_plain_reader(std::string_view xml) {
  std::deque<std::string> decoded;
  Collect plain;
  if (!vorlent::playback::scan_plain_danmaku(xml, decoded, plain)) return;
  pugi::xml_document doc;
  if (!vorlent::playback::load_danmaku_document(doc, xml)) std::abort();
  const auto parsed = vorlent::playback::danmaku_entries(doc);
  if (parsed.size() != plain.entries.size()) std::abort();
  for (std::size_t i = 0; i < parsed.size(); ++i)
    if (!same(parsed[i], plain.entries[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  check_plain_reader(xml);
  try {
    (void)vorlent::playback::convert_xml_to_ass_improved(xml);
    // Another picture size moves rows and the centre.
    (void)vorlent::playback::convert_xml_to_ass_improved(xml, std::nullopt, 1280, 720);
  } catch (const vorlent::playback::DanmakuConversionError&) {
    // A document that does not parse is an error, not a crash.
  }
  return 0;
}
