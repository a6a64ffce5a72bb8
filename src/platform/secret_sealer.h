#pragma once
// Seals and opens bytes so that only this user can read them back: the
// saved logins are sealed before they reach the disk. Linux uses AES-256-GCM
// with a per-user key kept in the desktop keyring, or, when no keyring
// answers, in a 0600 key file outside the program's data folder.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vorlent::platform {

class SecretSealer {
 public:
  struct Options {
    bool use_keyring = true;
    // Empty: the default place (XDG_DATA_HOME, else ~/.local/share, then
    // "vorlent-keys/login.key").
    std::filesystem::path key_file;
  };

  SecretSealer();
  explicit SecretSealer(Options options);

  // No value when no key can be had or sealing fails.
  std::optional<std::string> seal(const std::string& plain);
  // No value when the bytes were not sealed with this user's key or were
  // changed.
  std::optional<std::string> open(const std::string& sealed);

  static std::filesystem::path default_key_file();

 private:
  std::optional<std::string> key();
  Options options_;
  // One sealer serves the stores of every thread (a login restore and the
  // save at close may run at once): the key is looked up once, under this.
  std::mutex key_mutex_;
  std::optional<std::string> key_;
};

}  // namespace vorlent::platform
