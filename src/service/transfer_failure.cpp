/*
 * Sorts libcurl's result codes into a few kinds of failure and gives each kind one text for the
 * user. transfer_failure_kind makes the decision; is_tls_failure and transfer_failure_text both go
 * through it, so a code moved to another kind changes both answers together.
 */
#include "service/transfer_failure.h"

#include <curl/curl.h>

#include <array>
#include <utility>

namespace vorlent::service {

namespace {

struct KindText {
  TransferFailureKind kind;
  const char* text;
};

// One row for each kind. The general text must stay last, because transfer_failure_text falls back
// on the last row.
constexpr std::array<KindText, 10> kTexts{{
    {TransferFailureKind::CaFile, "安全连接无法建立：用来验证服务器证书的 CA 证书文件缺失或无法读取"},
    {TransferFailureKind::Certificate, "安全连接无法建立：服务器的证书未通过验证"},
    {TransferFailureKind::SecureConnection, "安全连接（TLS）握手失败"},
    {TransferFailureKind::Timeout, "连接超时"},
    {TransferFailureKind::NoHostName, "无法解析服务器地址"},
    {TransferFailureKind::NoConnection, "无法连接到服务器"},
    {TransferFailureKind::ConnectionLost, "连接中断"},
    {TransferFailureKind::Redirects, "重定向次数过多"},
    {TransferFailureKind::Undecodable, "服务器回复无法解码"},
    {TransferFailureKind::Other, "网络传输失败"},
}};

}  // namespace

TransferFailureKind transfer_failure_kind(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    // These two concern files on this machine, a CA bundle or revocation list that could not be
    // loaded, so they are kept apart from a server certificate that was refused.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return TransferFailureKind::CaFile;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransferFailureKind::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return TransferFailureKind::SecureConnection;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailureKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailureKind::NoHostName;
    case CURLE_COULDNT_CONNECT:
      return TransferFailureKind::NoConnection;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return TransferFailureKind::ConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferFailureKind::Redirects;
    case CURLE_BAD_CONTENT_ENCODING:
      return TransferFailureKind::Undecodable;
    default:
      // Any code not listed lands here, CURLE_OK too, so callers should ask only about transfers
      // that failed.
      return TransferFailureKind::Other;
  }
}

bool is_tls_failure(int curl_code) {
  const TransferFailureKind kind = transfer_failure_kind(curl_code);
  // Every kind that the TLS cases above lead to must be named here; a new TLS kind needs adding.
  return kind == TransferFailureKind::CaFile || kind == TransferFailureKind::Certificate ||
         kind == TransferFailureKind::SecureConnection;
}

std::string transfer_failure_text(int curl_code) {
  const TransferFailureKind kind = transfer_failure_kind(curl_code);
  // CURLE_OPERATION_TIMEDOUT, for instance, becomes Timeout and then the text of the fourth row.
  for (const auto& entry : kTexts)
    if (entry.kind == kind) return entry.text;
  return kTexts.back().text;
}

}  // namespace vorlent::service
