#include "playback/player_settings.h"

#include "common/file_store.h"
#include "common/json_limits.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "common/log.h"
#include "platform/app_paths.h"

namespace vorlent::playback {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "player_config.json";
constexpr int kSeekStepCount = 4;  // the player's 5, 10, 30 and 60 seconds

// The keys of this file. Older builds kept them in the main settings file.
constexpr const char* kPlayerKeys[] = {"seek_steps",      "playback_rate",    "volume",
                                       "danmaku_reading", "esc_exit_enabled", "fullscreen_enabled"};

// The combined file of older builds: the main settings file in the hidden
// home folder, used when no roaming data folder is set.
std::optional<fs::path> combined_file() {
  if (platform::app_data_dir() != platform::home_dir()) return std::nullopt;
  return platform::home_dir() / ".vorlent" / kFileName;
}

std::optional<SettingsJson> read_object(const fs::path& file, ReadStatus& status) {
  FileRead r = read_whole_file(file);
  status = r.status;
  if (r.status != ReadStatus::Ok) return std::nullopt;
  auto parsed = parse_json_bounded<SettingsJson>(r.content);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string text_of(const SettingsJson& config) {
  return config.dump(2, ' ', false, SettingsJson::error_handler_t::replace);
}

// What a stored value means as a flag: the value of a boolean, non-zero for
// a number, non-empty for a text, array or object.
bool truth_of(const SettingsJson& v) {
  switch (v.type()) {
    case SettingsJson::value_t::boolean: return v.get<bool>();
    case SettingsJson::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case SettingsJson::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case SettingsJson::value_t::number_float: return v.get<double>() != 0;
    case SettingsJson::value_t::string: return !v.get_ref<const std::string&>().empty();
    case SettingsJson::value_t::array:
    case SettingsJson::value_t::object: return !v.empty();
    default: return false;
  }
}

bool is_whole(const SettingsJson& v) {
  return v.is_number_integer() || v.is_number_unsigned();
}

std::optional<int> small_int(const SettingsJson& v) {
  if (!is_whole(v)) return std::nullopt;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > 1000000000ULL) return std::nullopt;
  auto i = v.get<std::int64_t>();
  if (i < -1000000000LL || i > 1000000000LL) return std::nullopt;
  return static_cast<int>(i);
}

// The stored object, or the default when the file cannot be read.
SettingsJson stored() {
  split_older_settings();
  return PlayerConfig().load_config();
}

// Reads, lets `change` edit the object (false: it cannot be changed) and
// writes the whole object back, under the file's one lock, so two savers on
// different threads (GUI, hotkeys, audio player) never lose each other's key.
bool update_config(const char* what, const std::function<bool(SettingsJson&)>& change) {
  split_older_settings();
  PlayerConfig cfg;
  std::lock_guard lock(file_lock(cfg.config_file()));
  if (!cfg.folder_ready()) {
    log_error(std::string("保存") + what + "失败: 无法创建配置文件夹");
    return false;
  }
  SettingsJson config;
  if (cfg.read_config(config) == PlayerConfig::ReadState::unreadable) {
    // Writing now would replace every other setting with nothing.
    log_error(std::string("保存") + what + "失败: 配置文件无法读取，未改动该文件");
    return false;
  }
  if (!change(config)) {
    log_error(std::string("保存") + what + "失败: 配置文件内容格式不正确");
    return false;
  }
  if (!cfg.save_config(config)) {
    log_error(std::string("保存") + what + "失败: 写入配置文件失败");
    return false;
  }
  return true;
}

// Makes `key` an object unless it is one already; false when it holds
// something else.
SettingsJson* object_member(SettingsJson& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end()) return &(config[key] = SettingsJson::object());
  return it->is_object() ? &*it : nullptr;
}

}  // namespace

fs::path player_config_dir() {
  // The roaming folder answers only when APPDATA is set; otherwise the
  // per-user data folder holds the file, away from the main settings.
  const fs::path data = platform::app_data_dir();
  if (data != platform::home_dir()) return data / "Vorlent" / "vorlent";
  return platform::user_data_dir() / "vorlent";
}

bool split_older_settings() {
  static std::mutex done_mutex;
  static std::set<fs::path> done;  // per file pair; tests move the home folder
  const auto old_file = combined_file();
  if (!old_file) return true;
  PlayerConfig cfg;
  const fs::path pair_key = cfg.config_file().string() + "\n" + old_file->string();
  {
    std::lock_guard lock(done_mutex);
    if (done.count(pair_key)) return true;
  }
  if (!cfg.folder_ready()) return false;
  // The player file's lock first, then the main file's owner lock.
  std::lock_guard player_lock(file_lock(cfg.config_file()));
  std::lock_guard main_lock(file_lock(*old_file));
  auto finish = [&] {
    std::lock_guard lock(done_mutex);
    done.insert(pair_key);
    return true;
  };
  ReadStatus old_status;
  auto old_config = read_object(*old_file, old_status);
  if (!old_config) return finish();  // nothing to split, or nothing readable
  std::vector<std::string> moved;  // in the old file's order
  for (const auto& item : old_config->items())
    if (std::find(std::begin(kPlayerKeys), std::end(kPlayerKeys), item.key()) != std::end(kPlayerKeys))
      moved.push_back(item.key());
  if (moved.empty()) return finish();

  ReadStatus new_status;
  auto new_config = read_object(cfg.config_file(), new_status);
  if (new_status != ReadStatus::Missing && !new_config) {
    log_warning("播放器配置文件无法读取，旧配置未拆分");
    return false;
  }
  SettingsJson merged = new_config ? std::move(*new_config) : SettingsJson::object();
  // A key already in the player's own file is newer than the old copy.
  for (const auto& key : moved)
    if (!merged.contains(key)) merged[key] = (*old_config)[key];
  if (!write_file_atomically(cfg.config_file(), text_of(merged), 0600)) {
    log_warning("播放器配置写入失败，旧配置未拆分");
    return false;
  }
  for (const auto& key : moved) old_config->erase(key);
  // The main file's own writer dumps ASCII-escaped; so does this one.
  if (!write_file_atomically(*old_file, old_config->dump(2, ' ', true), 0600)) return false;
  log_info("播放器设置已从旧的配置文件中拆分出来");
  return finish();
}

PlayerConfig::PlayerConfig() {
  const fs::path dir = player_config_dir();
  config_file_ = dir / kFileName;
  try {
    // Ours alone, as every folder of the program; one left 0755 by an
    // earlier build is narrowed.
    create_private_folder(dir, 0700, /*tighten=*/true);
  } catch (const std::exception& e) {
    log_warning(std::string("播放器配置文件夹无法创建: ") + e.what());
  }
  std::error_code ec;
  folder_ready_ = fs::is_directory(dir, ec);
}

PlayerConfig::ReadState PlayerConfig::read_config(SettingsJson& out) const {
  out = SettingsJson::object();
  std::error_code ec;
  const auto status = fs::status(config_file_, ec);
  if (status.type() == fs::file_type::not_found) return ReadState::missing;
  if (ec || status.type() != fs::file_type::regular) return ReadState::unreadable;
  std::string text;
  try {
    std::ifstream in(config_file_, std::ios::binary);
    if (!in) return ReadState::unreadable;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return ReadState::unreadable;
  } catch (const std::exception&) {  // the stream throws on some read errors
    return ReadState::unreadable;
  }
  auto parsed = parse_json_bounded<SettingsJson>(text);
  if (parsed.is_discarded() || !parsed.is_object()) return ReadState::unreadable;
  out = std::move(parsed);
  return ReadState::ok;
}

SettingsJson PlayerConfig::load_config() const {
  SettingsJson config;
  if (read_config(config) == ReadState::unreadable)
    log_warning("播放器配置文件无法读取，使用默认设置");
  return config;
}

bool PlayerConfig::save_config(const SettingsJson& config) const {
  if (!folder_ready_) return false;
  return write_file_atomically(config_file_, text_of(config), 0600);
}

SeekStepConfig load_seek_step_config() {
  SeekStepConfig result;
  const SettingsJson config = stored();
  auto it = config.find("seek_steps");
  if (it == config.end() || !it->is_object()) return result;
  if (auto steps = it->find("seek_steps"); steps != it->end() && steps->is_array()) {
    std::vector<int> list;
    for (const auto& s : *steps) {
      auto v = small_int(s);
      if (!v) {
        list.clear();
        break;
      }
      list.push_back(*v);
    }
    if (!list.empty()) result.seek_steps = std::move(list);
  }
  if (auto idx = it->find("index"); idx != it->end()) {
    // An index past the player's four steps would point at nothing.
    if (auto v = small_int(*idx); v && *v >= 0 && *v < kSeekStepCount) result.index = *v;
  }
  if (auto cur = it->find("current_step"); cur != it->end()) {
    if (auto v = small_int(*cur)) result.current_step = *v;
  }
  return result;
}

double load_playback_rate_config() {
  const SettingsJson config = stored();
  auto it = config.find("playback_rate");
  if (it != config.end() && it->is_number()) return it->get<double>();
  return 1.0;
}

double load_volume_config() {
  const SettingsJson config = stored();
  double volume = 0.8;
  auto it = config.find("volume");
  if (it != config.end() && it->is_number()) volume = it->get<double>();
  if (volume == 0) volume = 0.8;
  return std::clamp(volume, 0.0, 1.0);
}

DanmakuReadingConfig load_danmaku_reading_config() {
  DanmakuReadingConfig result;
  const SettingsJson config = stored();
  auto it = config.find("danmaku_reading");
  if (it != config.end() && it->is_object()) {
    const SettingsJson& d = *it;
    if (auto v = d.find("enabled"); v != d.end()) result.enabled = truth_of(*v);
    // Taken only when stored with the default's own JSON type.
    if (auto v = d.find("read_delay"); v != d.end() && v->is_number_float())
      result.read_delay = v->get<double>();
    if (auto v = d.find("max_text_length"); v != d.end()) {
      if (auto n = small_int(*v)) result.max_text_length = *n;
    }
    if (auto v = d.find("read_interval"); v != d.end() && v->is_number_float())
      result.read_interval = v->get<double>();
  }
  log_debug("弹幕朗读设置: enabled=" + std::string(result.enabled ? "true" : "false") +
            ", read_delay=" + std::to_string(result.read_delay) +
            ", max_text_length=" + std::to_string(result.max_text_length) +
            ", read_interval=" + std::to_string(result.read_interval));
  return result;
}

bool load_esc_exit_config() {
  const SettingsJson config = stored();
  auto it = config.find("esc_exit_enabled");
  return it != config.end() && truth_of(*it);
}

bool load_fullscreen_config() {
  const SettingsJson config = stored();
  auto it = config.find("fullscreen_enabled");
  return it != config.end() && truth_of(*it);
}

bool save_seek_step_config_vlc(int index) {
  return update_config("快进步长", [&](SettingsJson& config) {
    SettingsJson* steps = object_member(config, "seek_steps");
    if (!steps) return false;
    (*steps)["index"] = index;
    return true;
  });
}

bool save_playback_rate_config(double rate) {
  if (!std::isfinite(rate)) return false;  // JSON has no such number
  return update_config("播放速度", [&](SettingsJson& config) {
    config["playback_rate"] = rate;
    return true;
  });
}

bool save_volume_config(double volume) {
  if (!std::isfinite(volume)) return false;
  return update_config("音量", [&](SettingsJson& config) {
    config["volume"] = volume;
    return true;
  });
}

bool save_danmaku_reading_config(std::optional<bool> enabled, std::optional<double> read_delay,
                                 std::optional<int> max_text_length,
                                 std::optional<double> read_interval) {
  if ((read_delay && !std::isfinite(*read_delay)) ||
      (read_interval && !std::isfinite(*read_interval)))
    return false;
  return update_config("弹幕朗读设置", [&](SettingsJson& config) {
    SettingsJson* d = object_member(config, "danmaku_reading");
    if (!d) return false;
    if (enabled) (*d)["enabled"] = *enabled;
    if (read_delay) (*d)["read_delay"] = *read_delay;
    if (max_text_length) (*d)["max_text_length"] = *max_text_length;
    if (read_interval) (*d)["read_interval"] = *read_interval;
    return true;
  });
}

bool save_esc_exit_config(bool enabled) {
  return update_config("ESC退出设置", [&](SettingsJson& config) {
    config["esc_exit_enabled"] = enabled;
    return true;
  });
}

bool save_fullscreen_config(bool enabled) {
  return update_config("全屏设置", [&](SettingsJson& config) {
    config["fullscreen_enabled"] = enabled;
    return true;
  });
}

}  // namespace vorlent::playback
