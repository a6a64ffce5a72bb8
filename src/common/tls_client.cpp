#include "common/tls_client.h"

#include <openssl/ssl.h>

namespace vorlent {

namespace ssl = boost::asio::ssl;

void verify_tls_peers(ssl::context& ctx, const std::string& ca_file) {
  ctx.set_verify_mode(ssl::verify_peer);
  if (!ca_file.empty())
    ctx.load_verify_file(ca_file);
  else
    ctx.set_default_verify_paths();
}

void expect_tls_host(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, const std::string& host) {
  if (!is_ip_literal(host)) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_callback(ssl::host_name_verification(host));
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace vorlent
