/*
 * Keeps one number, audio_playback_rate, inside a JSON object that other settings share. Saving
 * reads the object, changes that member and writes everything back under the file's lock; loading
 * takes no lock here and counts on the atomic replacement.
 */
#include "playback/audio_settings.h"

#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/file_store.h"
#include "common/json_limits.h"
#include "platform/app_paths.h"

namespace vorlent::playback {

AudioSettings::AudioSettings() : file_(platform::home_dir() / "vorlent_config.json") {}

std::optional<double> AudioSettings::load_playback_rate() const {
  FileRead r = read_whole_file(file_);
  if (r.status != ReadStatus::Ok) return std::nullopt;
  auto doc = parse_json_bounded<nlohmann::json>(r.content);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("audio_playback_rate");
  if (it == doc.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool AudioSettings::save_playback_rate(double rate) const {
  // JSON has no NaN or infinity; the library would write null, which loading rejects.
  if (!std::isfinite(rate)) return false;
  std::lock_guard lock(file_lock(file_));
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  FileRead r = read_whole_file(file_);
  // Any other status but Ok keeps the empty object, so the file starts with the rate alone.
  if (r.status == ReadStatus::Unreadable) return false;
  if (r.status == ReadStatus::Ok) {
    doc = parse_json_bounded<nlohmann::ordered_json>(r.content);
    // Never replace a file we could not read: its other members would go.
    if (!doc.is_object()) return false;
  }
  doc["audio_playback_rate"] = rate;
  return write_file_atomically(
      file_, doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), 0600);
}

}  // namespace vorlent::playback
