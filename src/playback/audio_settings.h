#pragma once
// The audio player's own setting, its playback rate.
#include <filesystem>
#include <optional>

namespace vorlent::playback {

// vorlent_config.json in the home folder. Only audio_playback_rate is the
// player's; every other member is kept as it is.
class AudioSettings {
 public:
  AudioSettings();  // the file in the home folder
  explicit AudioSettings(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }
  // The stored rate, or nothing when absent, not a number or unreadable.
  std::optional<double> load_playback_rate() const;
  // Rewrites the whole object through a temporary file and a rename. A file
  // that exists but cannot be read as an object is left untouched (false).
  bool save_playback_rate(double rate) const;

 private:
  std::filesystem::path file_;
};

}  // namespace vorlent::playback
