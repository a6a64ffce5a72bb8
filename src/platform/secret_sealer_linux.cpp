/*
 * Turns bytes into authenticated ciphertext and back with one 32-byte key, which is cached once
 * found. seal and open both get it from key(), which tries the keyring first when enabled, then
 * the key file, and makes a fresh key only when neither yields one. Both places hold the key as
 * hex text, so it is converted on the way in and out. The cipher work runs outside the mutex, on a
 * copy of the key and a context of its own.
 */
#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/file_store.h"
#include "common/log.h"
#include "platform/app_paths.h"
#include "platform/secret_sealer.h"

namespace vorlent::platform {

namespace {

constexpr size_t kKeyLen = 32;
// OpenSSL's default nonce length for GCM, so seal and open set no length; another value here would
// need that extra call in both.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
// Marks the format so that a future change of scheme can be told apart.
constexpr char kMagic[] = "VLS1";
constexpr size_t kMagicLen = 4;

const SecretSchema* schema() {
  // The null name ends the attribute list. Lookup and store must use the same schema and purpose,
  // or a stored key is not found again.
  static const SecretSchema s = {"org.vorlent.LoginKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string to_hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not become negative indexes: 0xAF gives 10 and 15,
  // hence "af".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Takes exactly 64 lower-case digits, the form to_hex writes; anything else counts as no key. The
// pair "af" gives 10 * 16 + 15 = 175.
std::optional<std::string> from_hex(const std::string& hex) {
  if (hex.size() != kKeyLen * 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nib(hex[i]), lo = nib(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<std::string> fresh_key() {
  std::string k(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), kKeyLen) != 1) return std::nullopt;
  return k;
}

// A session bus is what a keyring answers on; without one libsecret would
// try to start a bus of its own.
bool session_bus_present() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus;
}

// `answered` without a key lets key() store a new one in the keyring; not answered sends it
// straight to the key file.
struct KeyringAnswer {
  bool answered = false;
  std::optional<std::string> key;
};

KeyringAnswer keyring_lookup() {
  KeyringAnswer a;
  if (!session_bus_present()) return a;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", "login-cookies",
                                             nullptr);
  if (error) {
    g_error_free(error);
    return a;
  }
  a.answered = true;
  if (value) {
    a.key = from_hex(value);
    secret_password_free(value);
  }
  return a;
}

bool keyring_store(const std::string& key) {
  GError* error = nullptr;
  std::string hex = to_hex(key);
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vorlent login key",
                                           hex.c_str(), nullptr, &error, "purpose",
                                           "login-cookies", nullptr);
  if (error) g_error_free(error);
  return ok;
}

std::optional<std::string> key_from_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string hex;
  // Drops the newline that write_key_file appends; with it the text would be 65 characters and
  // from_hex would refuse it.
  std::getline(in, hex);
  return from_hex(hex);
}

bool write_key_file(const std::filesystem::path& file, const std::string& key) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  ::chmod(file.parent_path().c_str(), 0700);
  // Whole or not at all, and never over a key another process wrote first.
  return write_file_atomically(file, to_hex(key) + "\n", 0600, /*replace=*/false);
}

// Frees the context on every early return of seal and open; freeing null after a failed allocation
// does nothing.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

SecretSealer::SecretSealer() : SecretSealer(Options{}) {}
SecretSealer::SecretSealer(Options options) : options_(std::move(options)) {
  if (options_.key_file.empty()) options_.key_file = default_key_file();
}

std::filesystem::path SecretSealer::default_key_file() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base = (xdg && *xdg) ? std::filesystem::path(xdg)
                                             : home_dir() / ".local" / "share";
  return base / "vorlent-keys" / "login.key";
}

// Takes key_mutex_ itself, so a caller must not hold it. Only success is cached: after a failure
// the next seal or open searches again.
std::optional<std::string> SecretSealer::key() {
  std::lock_guard lock(key_mutex_);
  if (key_) return key_;
  if (options_.use_keyring) {
    KeyringAnswer a = keyring_lookup();
    if (a.key) return key_ = a.key;
    if (a.answered) {
      // A key file from a run without keyring still opens older files.
      if (auto k = key_from_file(options_.key_file)) return key_ = k;
      auto k = fresh_key();
      // The key is used only once the keyring holds it, since bytes sealed with an unsaved key
      // could not be opened after a restart. If storing fails, the file is tried below.
      if (k && keyring_store(*k)) return key_ = k;
    }
  }
  if (auto k = key_from_file(options_.key_file)) return key_ = k;
  auto k = fresh_key();
  if (!k) return std::nullopt;
  if (!write_key_file(options_.key_file, *k)) {
    // Another process may have written it first.
    if (auto again = key_from_file(options_.key_file)) return key_ = again;
    log_warning("login key file cannot be written; logins are not saved");
    return std::nullopt;
  }
  return key_ = k;
}

std::optional<std::string> SecretSealer::seal(const std::string& plain) {
  auto k = key();
  if (!k) return std::nullopt;
  std::string nonce(kNonceLen, '\0');
  // Each call needs a new nonce: repeating one under the same key breaks GCM's protection.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) != 1) return std::nullopt;
  CipherCtx c;
  if (!c.ctx) return std::nullopt;
  // The result is magic, nonce, ciphertext, tag. GCM does not pad, so 5 plain bytes become 4 + 12
  // + 5 + 16 = 37.
  std::string out(kMagic, kMagicLen);
  out += nonce;
  std::string body(plain.size() + kTagLen, '\0');
  int len = 0, fin = 0;
  auto* key_bytes = reinterpret_cast<const unsigned char*>(k->data());
  auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  auto* dst = reinterpret_cast<unsigned char*>(body.data());
  if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key_bytes, iv) != 1 ||
      EVP_EncryptUpdate(c.ctx, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, dst + len, &fin) != 1)
    return std::nullopt;
  size_t n = static_cast<size_t>(len + fin);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, dst + n) != 1) return std::nullopt;
  body.resize(n + kTagLen);
  return out + body;
}

std::optional<std::string> SecretSealer::open(const std::string& sealed) {
  // 32 bytes is the sealed form of an empty text. Refusing less also keeps the body_len
  // subtraction below from wrapping round.
  if (sealed.size() < kMagicLen + kNonceLen + kTagLen || sealed.compare(0, kMagicLen, kMagic) != 0)
    return std::nullopt;
  auto k = key();
  if (!k) return std::nullopt;
  const auto* iv = reinterpret_cast<const unsigned char*>(sealed.data() + kMagicLen);
  const char* body = sealed.data() + kMagicLen + kNonceLen;
  size_t body_len = sealed.size() - kMagicLen - kNonceLen - kTagLen;
  std::string tag = sealed.substr(sealed.size() - kTagLen);
  CipherCtx c;
  if (!c.ctx) return std::nullopt;
  std::string plain(body_len + 16, '\0');
  int len = 0, fin = 0;
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  // The tag must be set before the final call, which checks it. Until that succeeds the decrypted
  // bytes are unverified, so they are returned only afterwards.
  if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(k->data()), iv) != 1 ||
      EVP_DecryptUpdate(c.ctx, dst, &len, reinterpret_cast<const unsigned char*>(body),
                        static_cast<int>(body_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, dst + len, &fin) != 1)
    return std::nullopt;
  plain.resize(static_cast<size_t>(len + fin));
  return plain;
}

}  // namespace vorlent::platform
