/*
 * Makes a P-256 key and a certificate signed with that same key, writes both as PEM files into a
 * temporary folder and hands out their paths. The first call of test_tls does the work while
 * initialising a function-local static; later calls return the same paths, and the static's
 * destructor removes the folder at normal process exit.
 */
#include "support/test_tls.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "service/network_config.h"
#include "support/temp_folder.h"

namespace vorlent::testing {

namespace {
void add_ext(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both subject and issuer here. The "hash" key identifier is computed from
  // the subject's public key, so the key must be set before the extensions are added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void make(const TempFolder& folder, TestTls& tls) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test key");
  X509* cert = X509_new();
  // X.509 versions count from zero: 2 means v3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(getpid()));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vorlent test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  std::string san = "DNS:localhost,IP:127.0.0.1";
  for (const auto& host : service::known_host_names()) san += ",DNS:" + host;
  for (const char* wild : {"*.bilibili.com", "*.live.bilibili.com", "*.vc.bilibili.com",
                           "*.chat.bilibili.com", "*.bilivideo.com", "*.hdslb.com",
                           "*.geetest.com", "sync.vorlent.test"})
    san += std::string(",DNS:") + wild;
  add_ext(cert, NID_subject_alt_name, san);
  add_ext(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_ext(cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(cert, key, EVP_sha256());

  tls = {(folder / "cert.pem").string(), (folder / "key.pem").string()};
  FILE* f = std::fopen(tls.cert_file.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(tls.key_file.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The files and their folder, which goes when the process ends.
struct OwnedTls {
  TempFolder folder{"tls"};
  TestTls tls;
  // If make throws, the folder member is already built and is removed, and the next test_tls call
  // tries again.
  OwnedTls() { make(folder, tls); }
};
}  // namespace

const TestTls& test_tls() {
  static const OwnedTls owned;
  return owned.tls;
}

}  // namespace vorlent::testing
