/*
 * Prepares secrets for the login forms: text is encrypted under a PEM public key, turned into
 * Base64 and, for some fields, percent-encoded before the form encoding. The functions keep no
 * state between calls. OpenSSL objects are held by smart pointers, so they are freed on the
 * throwing paths too.
 */
#include "service/login_crypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorlent::service {

std::string base64_encode(std::string_view bytes) {
  // Every started group of 3 bytes takes 4 characters, so 5 bytes need 8. EVP_EncodeBlock also
  // writes a zero after them, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string rsa_encrypt_base64(const std::string& pem_public_key, std::string_view plain) {
  // The BIO reads the caller's text in place, so that text must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem_public_key.data(), static_cast<int>(pem_public_key.size())), &BIO_free);
  if (!bio) throw std::runtime_error("cannot read the public key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("the public key is not a PEM public key");
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    throw std::runtime_error("the public key cannot encrypt");
  const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
  size_t out_len = 0;
  // The first call, without a buffer, gives the largest possible size; the second encrypts and
  // sets out_len to the real length.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, plain.size()) <= 0)
    throw std::runtime_error("encryption failed");
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, plain.size()) <= 0)
    throw std::runtime_error("encryption failed");
  return base64_encode(std::string_view(reinterpret_cast<const char*>(out.data()), out_len));
}

std::string percent_encode_keep_slash(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give an index of 0 to 15 after the shift.
  for (unsigned char c : text) {
    // The range test keeps bytes outside ASCII away from isalnum, whose answer depends on the
    // locale.
    if (c < 0x80 && (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace vorlent::service
