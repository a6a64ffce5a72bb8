#pragma once
// The built-in player's own settings file, player_config.json in the per-user
// data folder (not beside the main settings), shared with the audio-only
// player for the volume. Every loader reads the whole file and
// every saver rewrites it whole; nothing is cached between calls.
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlent::playback {

using SettingsJson = nlohmann::ordered_json;

// APPDATA/Vorlent/vorlent where the roaming folder is known, else the
// per-user data folder's "vorlent" (XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path player_config_dir();

// Older builds kept these settings in the main settings file
// (~/.vorlent/player_config.json). Moves their keys into this file once per
// process (a key this file already holds wins) and removes them from the
// main file, each write whole. False when the split could not be done; it is
// tried again on the next call. The loaders and savers call it first.
bool split_older_settings();

class PlayerConfig {
 public:
  // Finds the folder and creates it with any missing parents.
  PlayerConfig();

  enum class ReadState { missing, ok, unreadable };

  const std::filesystem::path& config_file() const { return config_file_; }
  bool folder_ready() const { return folder_ready_; }

  // The stored object; empty when the file is missing, unreadable or not a
  // JSON object.
  SettingsJson load_config() const;
  // The stored object and whether it could be read; `out` is empty unless ok.
  ReadState read_config(SettingsJson& out) const;
  // Writes the whole object through a temporary file in the same folder and a
  // rename, so a failed write leaves the old file as it was. False on failure.
  bool save_config(const SettingsJson& config) const;

 private:
  std::filesystem::path config_file_;
  bool folder_ready_ = false;
};

struct SeekStepConfig {
  std::vector<int> seek_steps{5, 10, 30, 60};
  int index = 1;  // into the player's four steps
  int current_step = 10;
};

struct DanmakuReadingConfig {
  bool enabled = false;
  double read_delay = 0.5;
  int max_text_length = 50;
  double read_interval = 2.0;
};

// Loaders never fail: whatever cannot be read gives the default.
SeekStepConfig load_seek_step_config();
double load_playback_rate_config();
double load_volume_config();  // 0.0 to 1.0; a stored 0 reads as 0.8
DanmakuReadingConfig load_danmaku_reading_config();
bool load_esc_exit_config();
bool load_fullscreen_config();

// Savers change one key of the stored object and keep every other key. They
// are serialised within the process, and report false when the folder cannot
// be made, the file exists but cannot be read (it is then left untouched),
// the key's object is stored as something else, or the write fails.
bool save_seek_step_config_vlc(int index);
bool save_playback_rate_config(double rate);
bool save_volume_config(double volume);
bool save_danmaku_reading_config(std::optional<bool> enabled = std::nullopt,
                                 std::optional<double> read_delay = std::nullopt,
                                 std::optional<int> max_text_length = std::nullopt,
                                 std::optional<double> read_interval = std::nullopt);
bool save_esc_exit_config(bool enabled);
bool save_fullscreen_config(bool enabled);

}  // namespace vorlent::playback
