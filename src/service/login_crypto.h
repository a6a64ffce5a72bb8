#pragma once
// Public-key encryption of the password login (RSAES-PKCS1-v1_5 under a PEM
// SubjectPublicKeyInfo key) and standard Base64.
#include <string>
#include <string_view>

namespace vorlent::service {

// Standard Base64 with "=" fill.
std::string base64_encode(std::string_view bytes);

// The Base64 text of `plain` encrypted under the PEM public key. Throws
// std::runtime_error (without any of the plain text) when the key cannot be
// loaded or the encryption fails.
std::string rsa_encrypt_base64(const std::string& pem_public_key, std::string_view plain);

// Percent-encoding of the login's once-encoded fields: every byte but ASCII
// letters, digits and "_.-~/" as %XX (upper-case hex).
std::string percent_encode_keep_slash(std::string_view text);

}  // namespace vorlent::service
