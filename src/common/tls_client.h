#pragma once
// The client side of TLS for the WebSocket clients: the server's certificate
// is always verified, and SNI and the name check use the server's own name,
// also when the connection goes to a loopback pin (common/ws_tls_stream.cpp).
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace vorlent {

// Peers are verified against `ca_file` when one is set, otherwise against the
// system's store. Throws what asio throws for an unreadable file.
void verify_tls_peers(boost::asio::ssl::context& ctx, const std::string& ca_file);

bool is_ip_literal(const std::string& host);

}  // namespace vorlent
