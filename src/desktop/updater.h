#pragma once
// The updater's constants and its decision: is this the delivered program,
// what does the update server offer, is it newer, and may the program
// folder be written.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/app_info.h"
#include "service/network_config.h"

namespace vorlent::desktop {

inline constexpr const char* LOCAL_VERSION = APP_VERSION;
inline constexpr const char* UPDATE_CONFIG_PATH = "/update-config.json";
inline constexpr const char* TARGET_EXE_NAME = "vorlent";
inline constexpr const char* TEMP_ZIP_NAME = "update.zip";
// The packaging step puts this file beside the executable; a development
// build has none.
inline constexpr const char* DELIVERED_MARKER_NAME = ".vorlent-delivered";
// The update document is small; anything larger is not one.
inline constexpr std::size_t kMaxUpdateConfigBytes = 64 * 1024;
inline constexpr int kMaxUpdateConfigDepth = 16;

struct UpdateConfig {
  std::string version;
  std::string download_url;
  std::string filename;
  std::optional<std::string> md5;
  std::optional<std::string> sha256;
  std::optional<std::string> note;
  std::optional<std::string> changelog;
};

// The document is not a JSON object (the check fails; no update).
class UpdateConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool is_frozen();
bool is_frozen(const std::filesystem::path& exe_dir);
std::filesystem::path get_exe_dir();
// The program can create and delete a file in the folder.
bool check_write_permission(const std::filesystem::path& directory);
// Replacing files in the folder needs rights the program lacks: it cannot
// write there, or the folder lies under one of the system folders named by
// ProgramFiles, ProgramFiles(x86) or SystemRoot (whole path components,
// case-insensitive).
bool is_admin_required(const std::filesystem::path& exe_dir);

// ASCII letters in lower case: hash digits and Windows path pieces compare so.
std::string ascii_lower(std::string s);

using Version = std::array<std::int64_t, 4>;
// Four integers; a missing piece, one that is not an integer or one beyond
// the 64-bit range reads as 0. Never throws.
Version parse_version(std::string_view text);
bool is_remote_newer(std::string_view local, std::string_view remote);

// The document's rules without the network: no value when it is not JSON or
// lacks a version or an address; UpdateConfigError when it is JSON but not an
// object.
std::optional<UpdateConfig> parse_update_config(std::string_view body);

// "https://<update_server>/update-config.json"; empty when no server is
// configured or the setting names another scheme.
std::string update_config_url(const service::NetworkConfig& network);

// GET of the document (5 s, no cookies, https only). No value on any network
// error, HTTP error status or unusable document; without an update server no
// request is sent and one diagnostic line says so.
std::optional<UpdateConfig> fetch_update_config(const service::NetworkConfig& network);

// (update needed, document). Outside the delivered program nothing is asked.
std::pair<bool, std::optional<UpdateConfig>> check_for_update(
    const service::NetworkConfig& network, bool frozen);
std::pair<bool, std::optional<UpdateConfig>> check_for_update();

}  // namespace vorlent::desktop
