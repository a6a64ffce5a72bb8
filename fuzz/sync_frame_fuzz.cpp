// One received text frame of a watch-together room, and every reader the
// client applies to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/sync_frames.h"
#include "sync/sync_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlent::sync;
  // A null `data` can arrive with size 0; the string_view is then simply empty. Whatever
  // read_frame refuses ends the run at the next line, so each reader below gets a parsed frame.
  auto frame = read_frame(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!frame) return 0;
  (void)frame_type(*frame);
  (void)position_ms(frame_time(*frame));
  (void)frame_rate(*frame);
  (void)frame_count(*frame);
  (void)frame_is_audio(*frame);
  (void)joined_text(frame_count(*frame));
  (void)members_text(frame->value("members", Json()));
  (void)user_joined_notice(*frame);
  (void)chat_header(*frame);
  (void)spoken_chat(*frame);
  (void)is_own_message(*frame, "a", "2");
  (void)is_own_message_in_window(*frame, "a", "2");
  (void)parse_room_video_id(frame_text(*frame, "videoId", ""));
  (void)decode_html_references(frame_text(*frame, "videoUrl", ""));
  (void)fresh_stream_url(*frame);
  // value() returns by value, and the const reference keeps that temporary alive through the loop.
  // A frame without "messages" yields a null Json, which the is_array test passes over.
  const Json& messages = frame->value("messages", Json());
  if (messages.is_array())
    for (const auto& m : messages) (void)chat_header(m);
  return 0;
}
