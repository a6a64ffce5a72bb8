#pragma once
// The saved logins: one file per account in the data folder, named after
// the account's user id, plus the single-account file of older versions,
// which is still read and migrated. The cookie map is sealed on disk.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secret_sealer.h"

namespace vorlent::accounts {

using CookieMap = std::map<std::string, std::string>;

inline constexpr const char* kLegacyCookieFile = "bilibili_cookies.json";

// True for a user id that may become part of a file name: decimal digits only.
bool is_valid_user_id(const std::string& user_id);

class CookieManager {
 public:
  // Throws when the data folder cannot be created.
  explicit CookieManager(const std::string& file_name = kLegacyCookieFile,
                         std::optional<std::string> user_id = std::nullopt,
                         std::shared_ptr<platform::SecretSealer> sealer = nullptr);

  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::filesystem::path& config_path() const { return config_path_; }
  const std::optional<std::string>& user_id() const { return user_id_; }

  bool save_cookies(const CookieMap& cookies);
  std::optional<CookieMap> load_cookies();
  bool clear_cookies();
  bool legacy_file_exists() const;

  // (user id, nickname) of every per-account file, ordered by file name.
  std::vector<std::pair<std::string, std::string>> get_all_accounts() const;
  bool save_cookies_with_userinfo(const CookieMap& cookies, const std::string& user_id,
                                  const std::string& uname);
  bool delete_account(const std::string& user_id);
  std::optional<CookieMap> load_account_cookies(const std::string& user_id);
  bool migrate_old_cookies(const std::string& user_id, const std::string& uname);

  std::filesystem::path account_path(const std::string& user_id) const;

 private:
  std::optional<CookieMap> load_file(const std::filesystem::path& path);
  std::optional<std::string> sealed_text(const CookieMap& cookies);

  std::filesystem::path config_dir_;
  std::filesystem::path config_path_;
  std::optional<std::string> user_id_;
  std::shared_ptr<platform::SecretSealer> sealer_;
};

}  // namespace vorlent::accounts
