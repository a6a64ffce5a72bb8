/*
 * Stores the player's settings in a JSON file and holds nothing but its path in memory. The public
 * methods name a member and hand it to the helpers above them: getters go through load(), and most
 * setters through change(), which loads, edits and saves under the file's lock. load() also
 * decides whether the file may be replaced, and a setter returns false when it may not or when
 * writing fails. An unsupported mode is reported by an exception instead, before the file is
 * opened.
 */
#include "settings/player_config_manager.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/file_store.h"
#include "common/json_limits.h"
#include "common/log.h"
#include "platform/app_paths.h"

namespace vorlent::settings {

namespace {

using Json = nlohmann::ordered_json;

// Describes one setting with a closed set of values. The valid list is checked only on writing;
// reading hands back whatever the file holds.
struct ModeKey {
  const char* key;
  const char* fallback;
  std::vector<std::string> valid;
  const char* error;
};

const ModeKey kPlayerMode{"player_mode", "builtin", {"builtin", "potplayer", "web", "audio"},
                          "不支持的播放器模式"};
const ModeKey kAudioMode{"audio_playback_mode", "default", {"default", "single_loop", "sequential"},
                         "不支持的音频播放模式"};
const ModeKey kMemoryMode{"playback_memory_mode", "ask", {"ask", "always_resume", "never_resume"},
                          "不支持的播放记忆模式"};
const ModeKey kHomeMode{"home_feed_mode", "web", {"web", "app"}, "不支持的首页模式"};

// A missing file and a broken one both give an empty object here, so callers need no separate case
// for a first run.
struct Loaded {
  Json data = Json::object();
  // False when a file is there but could not be read from disk at all; such
  // a file is never replaced.
  bool writable = true;
};

// Can move the file as well as read it: broken content is renamed aside even when the caller is a
// getter.
Loaded load(const std::filesystem::path& path) {
  Loaded l;
  FileRead r = read_whole_file(path);
  if (r.status == ReadStatus::Missing) return l;
  if (r.status == ReadStatus::Unreadable) {
    log_warning("settings file cannot be read; it is left as it is");
    l.writable = false;
    return l;
  }
  // Valid JSON whose top level is not an object, such as a list, counts as broken too, because the
  // callers look up and set members by name.
  Json j = parse_json_bounded<Json>(r.content);
  if (j.is_object()) {
    l.data = std::move(j);
    return l;
  }
  // Broken content: keep it beside the file for the user instead of losing it.
  std::error_code ec;
  auto aside = path;
  aside += ".broken";
  // The rename replaces an earlier .broken file, so only the latest broken content is kept. If it
  // fails, the file is marked as not writable, or the next save would overwrite the user's
  // content.
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    l.writable = false;
    log_warning("settings file is not valid JSON and cannot be set aside");
  } else {
    log_warning("settings file is not valid JSON; kept as player_config.json.broken");
  }
  return l;
}

std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool save(const std::filesystem::path& path, Json& data) {
  data["last_updated"] = local_time_text();
  return write_file_atomically(path, data.dump(2, ' ', /*ensure_ascii=*/true), 0600);
}

// Reading happens under the same lock as writing, so two changes to different members cannot undo
// each other. The edit gets the whole document and should touch only its own member.
bool change(const std::filesystem::path& path, const std::function<void(Json&)>& edit) {
  // Every save of the file, from any object, runs under the file's one lock.
  std::lock_guard lock(file_lock(path));
  Loaded l = load(path);
  if (!l.writable) return false;
  edit(l.data);
  return save(path, l.data);
}

// A missing or null member gives the fallback. A value that is not a string comes back as its JSON
// text, so a stored 1 reads as "1", which callers must be ready for.
std::string mode_of(const std::filesystem::path& path, const ModeKey& k) {
  Json data = load(path).data;
  auto it = data.find(k.key);
  if (it == data.end() || it->is_null()) return k.fallback;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool set_mode(const std::filesystem::path& path, const ModeKey& k, const std::string& mode) {
  if (std::find(k.valid.begin(), k.valid.end(), mode) == k.valid.end())
    throw SettingValueError(k.error);
  return change(path, [&](Json& d) { d[k.key] = mode; });
}

std::optional<std::string> optional_text(const std::filesystem::path& path, const char* key) {
  Json data = load(path).data;
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool set_optional_text(const std::filesystem::path& path, const char* key,
                       const std::optional<std::string>& value) {
  // No value is stored as null instead of removing the member, which keeps its place in the file;
  // optional_text() reads null and a missing member alike.
  return change(path, [&](Json& d) {
    if (value)
      d[key] = *value;
    else
      d[key] = nullptr;
  });
}

// Entries that are not strings are skipped, so the next change to the history also drops them from
// the file.
std::vector<std::string> history_of(const Json& data) {
  std::vector<std::string> out;
  auto it = data.find("search_history");
  if (it == data.end() || !it->is_array()) return out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

Json history_json(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

// Strips ASCII white space only; a full-width space stays. For "  ab " the first kept position is
// 2 and the last is 3, giving 2 characters.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::filesystem::path data_folder() { return platform::app_data_dir() / ".vorlent"; }

PlayerConfigManager::PlayerConfigManager(const std::string& config_file) {
  auto folder = data_folder();
  // The folder also holds the saved logins, so it is private from the start.
  create_private_folder(folder, 0700, /*tighten=*/false);
  config_path_ = folder / config_file;
}

std::string PlayerConfigManager::get_player_mode() const { return mode_of(config_path_, kPlayerMode); }
bool PlayerConfigManager::set_player_mode(const std::string& m) { return set_mode(config_path_, kPlayerMode, m); }
std::string PlayerConfigManager::get_audio_playback_mode() const { return mode_of(config_path_, kAudioMode); }
bool PlayerConfigManager::set_audio_playback_mode(const std::string& m) { return set_mode(config_path_, kAudioMode, m); }
std::string PlayerConfigManager::get_playback_memory_mode() const { return mode_of(config_path_, kMemoryMode); }
bool PlayerConfigManager::set_playback_memory_mode(const std::string& m) { return set_mode(config_path_, kMemoryMode, m); }
std::string PlayerConfigManager::get_home_feed_mode() const { return mode_of(config_path_, kHomeMode); }
bool PlayerConfigManager::set_home_feed_mode(const std::string& m) { return set_mode(config_path_, kHomeMode, m); }

std::optional<std::string> PlayerConfigManager::get_potplayer_path() const {
  return optional_text(config_path_, "potplayer_path");
}
bool PlayerConfigManager::set_potplayer_path(const std::optional<std::string>& p) {
  return set_optional_text(config_path_, "potplayer_path", p);
}
std::optional<std::string> PlayerConfigManager::get_download_dir() const {
  return optional_text(config_path_, "download_dir");
}
bool PlayerConfigManager::set_download_dir(const std::optional<std::string>& p) {
  return set_optional_text(config_path_, "download_dir", p);
}

std::optional<std::string> PlayerConfigManager::get_current_account() const {
  return optional_text(config_path_, "current_account");
}
// An empty id and "0" both mean that no account is selected and are stored as null, so
// get_current_account() gives nullopt for them.
bool PlayerConfigManager::set_current_account(const std::optional<std::string>& user_id) {
  std::optional<std::string> v = user_id;
  if (v && (v->empty() || *v == "0")) v.reset();
  return set_optional_text(config_path_, "current_account", v);
}
bool PlayerConfigManager::set_current_account(std::int64_t user_id) {
  return set_current_account(user_id == 0 ? std::nullopt
                                          : std::optional<std::string>(std::to_string(user_id)));
}

std::vector<std::string> PlayerConfigManager::get_search_history() const {
  return history_of(load(config_path_).data);
}

// Keeps the newest keyword first and without duplicates: saving b into a, b, c gives b, a, c. A
// new keyword in a list of 20 pushes out the last one. Blank input returns false and leaves the
// file alone.
bool PlayerConfigManager::save_search_history(const std::string& keyword) {
  std::string k = trim(keyword);
  if (k.empty()) return false;
  return change(config_path_, [&](Json& d) {
    auto list = history_of(d);
    list.erase(std::remove(list.begin(), list.end(), k), list.end());
    list.insert(list.begin(), k);
    if (list.size() > kMaxSearchHistory) list.resize(kMaxSearchHistory);
    d["search_history"] = history_json(list);
  });
}

// Does the load and save itself instead of calling change(), because an unknown keyword must
// return false without rewriting the file. The match is exact and the argument is not trimmed.
bool PlayerConfigManager::remove_search_history(const std::string& keyword) {
  std::lock_guard lock(file_lock(config_path_));
  Loaded l = load(config_path_);
  auto list = history_of(l.data);
  auto it = std::find(list.begin(), list.end(), keyword);
  if (it == list.end() || !l.writable) return false;
  list.erase(it);
  l.data["search_history"] = history_json(list);
  return save(config_path_, l.data);
}

bool PlayerConfigManager::clear_search_history() {
  return change(config_path_, [](Json& d) { d["search_history"] = Json::array(); });
}

}  // namespace vorlent::settings
