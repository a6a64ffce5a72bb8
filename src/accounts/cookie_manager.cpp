/*
 * Keeps login cookies in JSON files in the data folder, one per account plus a file chosen by
 * name. On saving, a cookie map becomes JSON text, is sealed by the SecretSealer, encoded as
 * Base64 and stored under "cookies"; load_file walks the same path backwards and also takes
 * unsealed content, which it seals on the way. User ids pass is_valid_user_id before they become
 * part of a path. Failures while reading or writing come back as false or an empty optional,
 * whereas the constructor throws for a bad id.
 */
#include "accounts/cookie_manager.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "accounts/base64.h"
#include "common/file_store.h"
#include "common/json_limits.h"
#include "settings/player_config_manager.h"
#include "common/log.h"

namespace vorlent::accounts {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPrefix = "bilibili_cookies_";
constexpr const char* kSuffix = ".json";

// A missing file, a failed read, broken JSON and JSON that is not an object all give the same
// empty result.
std::optional<Json> read_json_object(const std::filesystem::path& path) {
  auto r = read_whole_file(path);
  if (r.status != ReadStatus::Ok) return std::nullopt;
  Json j = parse_json_bounded<Json>(r.content);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Mode 0600 keeps the file to its owner, and the atomic write means a failure does not leave a
// half-written login.
bool write_json(const std::filesystem::path& path, const Json& j) {
  return write_file_atomically(path, j.dump(2, ' ', /*ensure_ascii=*/true), 0600);
}

// Numbers are kept as their JSON text, so 42 becomes "42"; null, booleans and nested values are
// dropped. An empty result means the text is no JSON object, which load_file takes as the sign of
// sealed bytes.
std::optional<CookieMap> cookie_map_of(const std::string& json_text) {
  Json j = parse_json_bounded<Json>(json_text);
  if (!j.is_object()) return std::nullopt;
  CookieMap out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.value().is_string())
      out[it.key()] = it.value().get<std::string>();
    else if (it.value().is_number())
      out[it.key()] = it.value().dump();
  }
  return out;
}

}  // namespace

// Digits alone cannot form a separator or "..", so a checked id stays a plain part of a file name.
bool is_valid_user_id(const std::string& user_id) {
  return !user_id.empty() && user_id.size() <= 20 &&
         std::all_of(user_id.begin(), user_id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CookieManager::CookieManager(const std::string& file_name, std::optional<std::string> user_id,
                             std::shared_ptr<platform::SecretSealer> sealer)
    : config_dir_(settings::data_folder()),
      user_id_(std::move(user_id)),
      sealer_(sealer ? std::move(sealer) : std::make_shared<platform::SecretSealer>()) {
  create_private_folder(config_dir_, 0700, /*tighten=*/true);
  if (user_id_ && !is_valid_user_id(*user_id_))
    throw std::invalid_argument("user id is not a decimal number");
  // A given user id decides the path and file_name is then unused.
  config_path_ = user_id_ ? account_path(*user_id_) : config_dir_ / file_name;
}

std::filesystem::path CookieManager::account_path(const std::string& user_id) const {
  return config_dir_ / (kPrefix + user_id + kSuffix);
}

// Gives nothing when sealing fails, and the savers then stop before writing, so cookies are not
// stored unsealed in its place.
std::optional<std::string> CookieManager::sealed_text(const CookieMap& cookies) {
  Json map = Json::object();
  for (const auto& [k, v] : cookies) map[k] = v;
  auto sealed = sealer_->seal(map.dump());
  if (!sealed) return std::nullopt;
  return base64_encode(*sealed);
}

bool CookieManager::save_cookies(const CookieMap& cookies) {
  try {
    auto sealed = sealed_text(cookies);
    if (!sealed) return false;
    Json file = {{"version", "1.0"}, {"cookies", *sealed}};
    return write_json(config_path_, file);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<CookieMap> CookieManager::load_file(const std::filesystem::path& path) {
  try {
    auto file = read_json_object(path);
    if (!file) return std::nullopt;
    auto it = file->find("cookies");
    if (it == file->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    auto bytes = base64_decode(it->get<std::string>());
    if (!bytes) return std::nullopt;
    // The unsealed form is tried first. Failure to seal or rewrite it does not fail the load: the
    // cookies are returned and the next load tries again.
    if (auto plain = cookie_map_of(*bytes)) {
      // An older file that was never sealed: seal it now, members in place.
      if (auto sealed = sealed_text(*plain)) {
        (*file)["cookies"] = *sealed;
        if (!write_json(path, *file)) log_warning("saved login could not be rewritten sealed");
      }
      return plain;
    }
    auto opened = sealer_->open(*bytes);
    if (!opened) return std::nullopt;
    return cookie_map_of(*opened);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<CookieMap> CookieManager::load_cookies() { return load_file(config_path_); }

bool CookieManager::clear_cookies() {
  std::error_code ec;
  // Removing a file that does not exist is no error, so clearing twice still returns true.
  std::filesystem::remove(config_path_, ec);
  return !ec;
}

bool CookieManager::legacy_file_exists() const {
  std::error_code ec;
  return std::filesystem::exists(config_dir_ / kLegacyCookieFile, ec);
}

std::vector<std::pair<std::string, std::string>> CookieManager::get_all_accounts() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code form, a folder that cannot be opened gives no entries instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(config_dir_, ec)) {
    std::string n = e.path().filename().string();
    const std::string prefix = kPrefix, suffix = kSuffix;
    // The strict comparison requires at least one character between prefix and suffix.
    // "bilibili_cookies_42.json" has 24 characters; less 17 and 5, the id below is "42".
    if (n.size() > prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(n);
  }
  // Directory order is unspecified, so sorting makes the result stable. The order is textual: 10
  // comes before 9.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::string id = n.substr(std::string(kPrefix).size(),
                              n.size() - std::string(kPrefix).size() - std::string(kSuffix).size());
    auto file = read_json_object(config_dir_ / n);
    if (!file) {
      log_warning("skipping unreadable saved login " + n);
      continue;
    }
    auto it = file->find("uname");
    // Files without a stored name still get a label made from the id, such as 用户42.
    std::string uname = (it != file->end() && it->is_string()) ? it->get<std::string>() : "用户" + id;
    out.emplace_back(id, uname);
  }
  return out;
}

bool CookieManager::save_cookies_with_userinfo(const CookieMap& cookies, const std::string& user_id,
                                               const std::string& uname) {
  if (!is_valid_user_id(user_id)) return false;
  try {
    auto sealed = sealed_text(cookies);
    if (!sealed) return false;
    Json file = {{"version", "1.0"}, {"user_id", user_id}, {"uname", uname}, {"cookies", *sealed}};
    return write_json(account_path(user_id), file);
  } catch (const std::exception&) {
    return false;
  }
}

bool CookieManager::delete_account(const std::string& user_id) {
  if (!is_valid_user_id(user_id)) return false;
  std::error_code ec;
  // Unlike clear_cookies, this returns false when there was no file to delete.
  return std::filesystem::remove(account_path(user_id), ec) && !ec;
}

std::optional<CookieMap> CookieManager::load_account_cookies(const std::string& user_id) {
  if (!is_valid_user_id(user_id)) return std::nullopt;
  return load_file(account_path(user_id));
}

bool CookieManager::migrate_old_cookies(const std::string& user_id, const std::string& uname) {
  if (!is_valid_user_id(user_id)) return false;
  try {
    auto legacy_path = config_dir_ / kLegacyCookieFile;
    auto file = read_json_object(legacy_path);
    if (!file) return false;
    (*file)["user_id"] = user_id;
    (*file)["uname"] = uname;
    // The account file is written before the legacy one is removed, so a failed write leaves the
    // old login in place. The "cookies" value moves over as it is; if unsealed, load_file seals it
    // at the next load.
    if (!write_json(account_path(user_id), *file)) return false;
    std::error_code ec;
    std::filesystem::remove(legacy_path, ec);
    // False here means only that the old file remains; the account file has already been written.
    return !ec;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vorlent::accounts
