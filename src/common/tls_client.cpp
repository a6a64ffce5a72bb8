/*
 * Sets how a TLS context checks certificates and tells numeric addresses from host names.
 */
#include "common/tls_client.h"

#include <utility>  // before asio: Boost 1.74 uses std::exchange without it

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

namespace vorlent {

namespace ssl = boost::asio::ssl;

void verify_tls_peers(ssl::context& ctx, const std::string& ca_file) {
  // This checks the certificate chain; matching the host name takes a separate step on the
  // connection.
  ctx.set_verify_mode(ssl::verify_peer);
  if (!ca_file.empty())
    ctx.load_verify_file(ca_file);
  else
    ctx.set_default_verify_paths();
}

bool is_ip_literal(const std::string& host) {
  // The error code keeps a plain host name from throwing; no lookup is made.
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace vorlent
