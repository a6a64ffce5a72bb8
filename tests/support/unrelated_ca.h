#pragma once
// A CA certificate that signed nothing the fakes serve: a client that trusts
// it alone refuses their certificates, as a stale or foreign CA file would.
#include <filesystem>
#include <fstream>

namespace vorlent::testing {

inline constexpr const char* kUnrelatedCaPem = R"(-----BEGIN CERTIFICATE-----
MIIBizCCATGgAwIBAgIUBhaP3siM5h+tmjQb/15Kdf2q760wCgYIKoZIzj0EAwIw
GjEYMBYGA1UEAwwPQW5vdGhlciB0ZXN0IENBMCAXDTI2MTIxNzIyMjIxNloYDzIx
MjYxMTIzMjIyMjE2WjAaMRgwFgYDVQQDDA9Bbm90aGVyIHRlc3QgQ0EwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAAQrspDoamfq5tWikLtttn5WSeKUjd0qXH5S9/av
KEJrdrGTyKo+Q5ftb5fIkG35M296ylY2CL+C3F1sIy0GAIw2o1MwUTAdBgNVHQ4E
FgQUx1De16pNwpPiBMUfP6s+JuMLabwwHwYDVR0jBBgwFoAUx1De16pNwpPiBMUf
P6s+JuMLabwwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAheHh
L3suMRwZ7YWEtMiwHca2kPpTcr8tYagqOvdqLekCIGYYuT1hnCbHXq7yhYUBmRM9
pLnmt5aNQNO5WgXZjcMK
-----END CERTIFICATE-----
)";

// Writes it to `file` (in a folder the test removes).
inline void write_unrelated_ca(const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary) << kUnrelatedCaPem;
}

}  // namespace vorlent::testing
