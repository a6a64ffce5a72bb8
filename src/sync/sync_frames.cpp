/*
 * Builds the outgoing room frames and reads fields from incoming ones. A builder starts with
 * typed(), adds its fields in order and ends in write_frame(), which fixes the spacing and
 * escaping. Incoming text goes through read_frame() first; the field readers then turn a missing
 * or unsuitable value into a default instead of failing.
 */
#include "sync/sync_frames.h"

#include <cmath>

#include "common/json_limits.h"
#include "common/log.h"

namespace vorlent::sync {

namespace {

std::string scalar(const OrderedJson& j) { return j.dump(-1, ' ', /*ensure_ascii=*/true); }

// Puts a space after each comma and colon but no line breaks, as in {"type": "rate", "rate": 1.5},
// a layout dump() does not offer. It calls itself for nested values; keys go through scalar() so
// that they are escaped too.
void write_value(const OrderedJson& j, std::string& out) {
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      if (!first) out += ", ";
      first = false;
      out += scalar(OrderedJson(key));
      out += ": ";
      write_value(value, out);
    }
    out += '}';
  } else if (j.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& value : j) {
      if (!first) out += ", ";
      first = false;
      write_value(value, out);
    }
    out += ']';
  } else {
    out += scalar(j);
  }
}

OrderedJson typed(const char* type) {
  OrderedJson j = OrderedJson::object();
  j["type"] = type;
  return j;
}

// Video frames carry no playerType; frame_is_audio() reads a missing one as video.
void mark_audio(OrderedJson& j, bool audio) {
  if (audio) j["playerType"] = "audio";
}

}  // namespace

std::string write_frame(const OrderedJson& frame) {
  std::string out;
  write_value(frame, out);
  return out;
}

std::string join_frame(const std::string& room_key, const std::string& username,
                       const std::string& bili_id) {
  auto j = typed("join");
  j["roomKey"] = room_key;
  j["username"] = username;
  j["biliId"] = bili_id;
  return write_frame(j);
}

std::string heartbeat_frame() { return write_frame(typed("heartbeat")); }
std::string get_messages_frame() { return write_frame(typed("get_messages")); }
std::string get_members_frame() { return write_frame(typed("get_members")); }

std::string send_message_frame(const std::string& message, const std::string& username,
                               const std::string& bili_id) {
  auto j = typed("send_message");
  j["message"] = message;
  j["username"] = username;
  // The key is spelt bili_id in this frame and biliId in the join frame.
  j["bili_id"] = bili_id;
  return write_frame(j);
}

std::string play_frame(double current_time, double timestamp, bool audio) {
  auto j = typed("play");
  j["currentTime"] = current_time;
  j["timestamp"] = timestamp;
  mark_audio(j, audio);
  return write_frame(j);
}

std::string pause_frame(double current_time, bool audio) {
  auto j = typed("pause");
  j["currentTime"] = current_time;
  mark_audio(j, audio);
  return write_frame(j);
}

std::string seek_frame(double current_time, bool audio) {
  auto j = typed("seek");
  j["currentTime"] = current_time;
  mark_audio(j, audio);
  return write_frame(j);
}

std::string rate_frame(double rate) {
  auto j = typed("rate");
  j["rate"] = rate;
  return write_frame(j);
}

std::string close_frame() { return write_frame(typed("close")); }

std::string change_video_frame(const std::string& video_url, const std::string& video_id,
                               bool audio) {
  auto j = typed("change_video");
  j["videoUrl"] = video_url;
  j["videoId"] = video_id;
  mark_audio(j, audio);
  return write_frame(j);
}

// The size is checked before parsing, so an oversized text costs no parse. A returned value is
// always an object; every refusal is logged.
std::optional<Json> read_frame(std::string_view text) {
  if (text.size() > kMaxFrameBytes) {
    log_warning("sync: a frame of " + std::to_string(text.size()) + " bytes was dropped");
    return std::nullopt;
  }
  Json j = parse_json_bounded(text, kMaxFrameDepth);
  if (j.is_discarded()) {
    log_warning("sync: a frame that is not JSON (or nests too deep) was dropped");
    return std::nullopt;
  }
  if (!j.is_object()) {
    log_warning("sync: a frame that is not an object was dropped");
    return std::nullopt;
  }
  return j;
}

std::string frame_type(const Json& frame) { return frame_text(frame, "type", ""); }

// Numbers come back as their JSON text, so an id sent as 42 or as "42" reads the same. Null,
// booleans, arrays and objects give the default.
std::string frame_text(const Json& frame, std::string_view key, std::string_view def) {
  if (!frame.is_object()) return std::string(def);
  auto it = frame.find(key);
  if (it == frame.end() || it->is_null()) return std::string(def);
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  if (it->is_number_float()) return it->dump();
  return std::string(def);
}

namespace {
// Strings are not converted: "1.5" in quotes gives the default.
double number_at(const Json& frame, std::string_view key, double def) {
  if (!frame.is_object()) return def;
  auto it = frame.find(key);
  if (it == frame.end() || !it->is_number()) return def;
  double v = it->get<double>();
  return std::isfinite(v) ? v : def;
}
}  // namespace

double frame_time(const Json& frame) {
  double t = number_at(frame, "currentTime", 0.0);
  return t > 0 ? t : 0.0;
}

// A rate of zero or below falls back to 1.0, just like a missing one.
double frame_rate(const Json& frame) {
  double r = number_at(frame, "rate", 1.0);
  return r > 0 ? r : 1.0;
}

// A fraction is cut off, 3.7 to 3. Floats beyond 9e15 either way give 0, well before the cast
// could leave the 64-bit range, where its result would be undefined.
std::int64_t frame_count(const Json& frame) {
  if (!frame.is_object()) return 0;
  auto it = frame.find("userCount");
  if (it == frame.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  double v = it->get<double>();
  if (!std::isfinite(v) || std::fabs(v) > 9e15) return 0;
  return static_cast<std::int64_t>(v);
}

bool frame_is_audio(const Json& frame) { return frame_text(frame, "playerType", "video") == "audio"; }

// Cuts rather than rounds: 12.3456 s gives 12345 ms. Negative and non-finite input gives 0.
std::int64_t position_ms(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // Far past any video; keeps the product inside 64 bits.
  constexpr double kMaxSeconds = 1e12;
  // At the cap the result is 1e15 ms, against a 64-bit limit of about 9.2e18.
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  return static_cast<std::int64_t>(seconds * 1000.0);
}

}  // namespace vorlent::sync
