#pragma once
// The main settings file, player_config.json in the data folder. Every call
// reads the whole file and every change rewrites it whole; members keep their
// order and members this version does not know survive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlent::settings {

// A value outside the valid ones given to a setter.
class SettingValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The data folder: ".vorlent" in the roaming application-data folder.
std::filesystem::path data_folder();

class PlayerConfigManager {
 public:
  static constexpr std::size_t kMaxSearchHistory = 20;

  explicit PlayerConfigManager(const std::string& config_file = "player_config.json");

  const std::filesystem::path& config_path() const { return config_path_; }

  std::string get_player_mode() const;
  bool set_player_mode(const std::string& mode);
  std::string get_audio_playback_mode() const;
  bool set_audio_playback_mode(const std::string& mode);
  std::string get_playback_memory_mode() const;
  bool set_playback_memory_mode(const std::string& mode);
  std::string get_home_feed_mode() const;
  bool set_home_feed_mode(const std::string& mode);

  std::optional<std::string> get_potplayer_path() const;
  bool set_potplayer_path(const std::optional<std::string>& path);
  std::optional<std::string> get_download_dir() const;
  bool set_download_dir(const std::optional<std::string>& path);

  std::optional<std::string> get_current_account() const;
  bool set_current_account(const std::optional<std::string>& user_id);
  bool set_current_account(std::int64_t user_id);

  std::vector<std::string> get_search_history() const;
  bool save_search_history(const std::string& keyword);
  bool remove_search_history(const std::string& keyword);
  bool clear_search_history();

 private:
  std::filesystem::path config_path_;
};

}  // namespace vorlent::settings
