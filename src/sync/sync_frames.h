#pragma once
// The room's frames: one JSON object per text frame, "type" first. What we
// send is written exactly as the room server's other clients write it; what
// arrives is outside input and is bounded before it is parsed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlent::sync {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Larger frames (a history of a hundred long messages is far below) are
// thrown away piece by piece as they arrive, deeper ones (a member list nests
// three deep) are dropped unparsed; either way the room goes on.
inline constexpr std::size_t kMaxFrameBytes = 1024 * 1024;
inline constexpr std::size_t kMaxFrameDepth = 16;

// Keys in their order, ", " and ": " between them, non-ASCII as \u escapes.
std::string write_frame(const OrderedJson& frame);

std::string join_frame(const std::string& room_key, const std::string& username,
                       const std::string& bili_id);
std::string heartbeat_frame();
std::string get_messages_frame();
std::string get_members_frame();
std::string send_message_frame(const std::string& message, const std::string& username,
                               const std::string& bili_id);
// `audio` adds "playerType": "audio".
std::string play_frame(double current_time, double timestamp, bool audio);
std::string pause_frame(double current_time, bool audio);
std::string seek_frame(double current_time, bool audio);
std::string rate_frame(double rate);
std::string close_frame();
std::string change_video_frame(const std::string& video_url, const std::string& video_id,
                               bool audio);

// The object of one received frame; nothing (and a diagnostic) for text that
// is too large, too deep, not JSON or not an object.
std::optional<Json> read_frame(std::string_view text);

// Readers of received keys, each with the default the room's frames imply.
std::string frame_type(const Json& frame);
std::string frame_text(const Json& frame, std::string_view key, std::string_view def);
// "currentTime": seconds, 0 when missing or not a finite number, never < 0.
double frame_time(const Json& frame);
// "rate": 1.0 when missing, not finite or not above 0.
double frame_rate(const Json& frame);
// "userCount": 0 when missing or not a number.
std::int64_t frame_count(const Json& frame);
// "playerType" is "audio".
bool frame_is_audio(const Json& frame);
// Whole milliseconds of a position in seconds, cut towards zero.
std::int64_t position_ms(double seconds);

}  // namespace vorlent::sync
