/*
 * Wraps OpenSSL's block codec, adding the input checks and length corrections it leaves to its
 * caller.
 */
#include "accounts/base64.h"

#include <openssl/evp.h>

#include <cctype>

namespace vorlent::accounts {

std::string base64_encode(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte, which resize then drops.
  // Five bytes give 4 * (7 / 3) = 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock would skip surrounding whitespace, so such text is refused before it gets
  // there.
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
      return std::nullopt;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --len;
  // "QQ==" decodes to 3 counted bytes; both subtractions apply and leave 1.
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

}  // namespace vorlent::accounts
