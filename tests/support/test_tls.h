#pragma once
// A self-signed test certificate for every service host name, made once per
// test process. The fakes serve TLS with it and the client trusts only it, so
// certificate checks stay on in tests exactly as against the real service.
#include <string>

namespace vorlent::testing {

struct TestTls {
  std::string cert_file;  // PEM certificate, also the CA file the client trusts
  std::string key_file;   // PEM private key
};

const TestTls& test_tls();

}  // namespace vorlent::testing
