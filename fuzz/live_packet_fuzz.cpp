// One received WebSocket message of the live danmaku connection, as bytes.
// Seeds: tests/support/samples/broadcastlv.chat.bilibili.com/sub/*.bin, and
// fuzz/seeds/live_packets/ (a batch of 4,096 batches of one tiny message each,
// batches three deep with packets around each).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "live/live_danmaku_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = vorlent::live::parse_live_packets(
      std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : entries) {
    if (e.kind != vorlent::live::LivePacketEntry::Kind::Message) continue;
    const auto& m = e.message;
    (void)m.get_danmaku_text();
    (void)m.get_danmaku_user();
    (void)m.get_danmaku_color();
    (void)m.get_gift_info();
    (void)m.get_super_chat_info();
    (void)m.data();
  }
  return 0;
}
