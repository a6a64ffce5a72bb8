#pragma once
// What the players and the playback dispatch tell the watch-together room,
// provided by the room feature. Every call does nothing outside a room.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorlent::app {

class SyncPort {
 public:
  virtual ~SyncPort() = default;
  // Sends {"type": type, fields...} on a worker; errors are ignored.
  virtual void _send_sync_message(const std::string& type, const nlohmann::ordered_json& fields) = 0;
  // A change of video received from the room is being applied.
  virtual bool sync_change_video_in_progress() const = 0;
  // A command received from the room is being applied to a player.
  virtual bool _is_sync_triggered() const = 0;

  // The built-in window's notices (GUI thread).
  virtual void send_sync_play() = 0;
  virtual void send_sync_pause() = 0;
  virtual void send_sync_seek(std::optional<std::int64_t> current_time_ms = std::nullopt) = 0;
  virtual void send_sync_rate(double rate) = 0;
  virtual void send_sync_close() = 0;
  // The audio-only player's notices (GUI thread; the dispatch hands over
  // those of the global hotkeys' thread).
  virtual void send_sync_play_audio() = 0;
  virtual void send_sync_pause_audio() = 0;
  virtual void send_sync_seek_audio(std::optional<std::int64_t> current_time_ms = std::nullopt) = 0;
};

}  // namespace vorlent::app
