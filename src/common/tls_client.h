#pragma once
// The client side of TLS for the WebSocket clients: the server's certificate
// is always verified, and SNI and the name check use the server's own name,
// also when the connection goes to a loopback pin.
#include <string>
#include <utility>  // before asio: Boost 1.74 uses std::exchange without it

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace vorlent {

// Peers are verified against `ca_file` when one is set, otherwise against the
// system's store. Throws what asio throws for an unreadable file.
void verify_tls_peers(boost::asio::ssl::context& ctx, const std::string& ca_file);

// Before the handshake: SNI (not for an IP literal) and the name check.
void expect_tls_host(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, const std::string& host);

bool is_ip_literal(const std::string& host);

}  // namespace vorlent
