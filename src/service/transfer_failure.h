#pragma once
// What a failed transfer means to the user, by libcurl's code: one text per
// kind of failure, in the program's language. libcurl's own text goes to
// the diagnostics; a CA file that cannot be read and a certificate that does
// not verify are told apart from a network that does not answer, which is
// what the user would otherwise go and check.
#include <string>

namespace vorlent::service {

enum class TransferFailureKind {
  CaFile,            // the CA file to verify servers against is missing or unreadable
  Certificate,       // the server's certificate does not verify
  SecureConnection,  // the TLS handshake failed otherwise
  Timeout,
  NoHostName,
  NoConnection,
  ConnectionLost,
  Redirects,
  Undecodable,
  Other,
};

TransferFailureKind transfer_failure_kind(int curl_code);
bool is_tls_failure(int curl_code);
// The text the user reads, without a prefix ("视频下载失败: ", "网络请求失败：").
std::string transfer_failure_text(int curl_code);

}  // namespace vorlent::service
