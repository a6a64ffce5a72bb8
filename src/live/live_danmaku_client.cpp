#include "live/live_danmaku_client.h"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>

#include "common/log.h"
#include "common/tls_client.h"
#include "service/json.h"

namespace vorlent::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {
// Opening a connection (connect, TLS, WebSocket handshake, auth) may take at
// most this long per step, so a black-holed server cannot hold the run.
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
constexpr auto kFirstMessageLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(5);

auto redirect(beast::error_code& ec) { return asio::redirect_error(use_awaitable, ec); }

// "127.0.0.1:8443" or "[::1]:8443" into address and port.
bool split_target(const std::string& target, std::string& address, int& port) {
  auto colon = target.rfind(':');
  if (colon == std::string::npos) return false;
  address = target.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  try {
    port = std::stoi(target.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return port > 0 && port < 65536;
}
}  // namespace

struct LiveDanmakuClient::Connection {
  ssl::context ctx;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  asio::steady_timer heartbeat_timer;
  asio::steady_timer activity_done;  // woken whenever an activity ends
  beast::flat_buffer buffer;

  Connection(const asio::any_io_executor& ex, ssl::context context)
      : ctx(std::move(context)), ws(ex, ctx), heartbeat_timer(ex), activity_done(ex) {}
};

LiveDanmakuClient::LiveDanmakuClient(std::int64_t room_id, std::int64_t uid,
                                     std::shared_ptr<const service::NetworkConfig> config)
    : LiveClientHooks(room_id, uid,
                      config ? std::move(config) : service::NetworkConfig::from_environment()) {}

LiveDanmakuClient::~LiveDanmakuClient() = default;

bool LiveDanmakuClient::is_connected() const { return running_ && has_connection_; }

std::string LiveDanmakuClient::_build_packet(std::string_view data, int protocol_version,
                                             int operation) const {
  return build_live_packet(data, protocol_version, operation);
}
std::string LiveDanmakuClient::_build_auth_packet() const {
  return build_live_auth_packet(setup_.uid, setup_.room_id, setup_.token);
}
std::string LiveDanmakuClient::_build_heartbeat_packet() const {
  return build_live_heartbeat_packet();
}
std::vector<LivePacketEntry> LiveDanmakuClient::_parse_packet(std::string_view data) const {
  return parse_live_packets(data);
}

LiveDanmakuClient::DialTarget LiveDanmakuClient::dial_target(const std::string& host,
                                                             int port) const {
  auto pin = setup_.config->pins.find(host);
  if (pin == setup_.config->pins.end()) return {host, port};
  DialTarget target{host, port};
  int pin_port = 0;
  if (!split_target(pin->second, target.address, pin_port)) return {host, port};
  // The pin stands for the host's https port; other ports stay on the pin's
  // loopback address.
  if (port == 443) target.port = pin_port;
  return target;
}

awaitable<bool> LiveDanmakuClient::connect() {
  if (!setup_.host_list.is_array() || setup_.host_list.empty()) co_return false;
  for (const auto& entry : setup_.host_list) {
    std::string host = service::text_at(entry, "host");
    if (host.empty()) continue;
    int port = 443;
    const Json& wss_port = service::member(entry, "wss_port");
    if (!wss_port.is_null()) {
      std::int64_t p = service::as_int(wss_port, -1);
      if (p <= 0 || p > 65535) {
        log_warning("live danmaku: server " + host + " has no usable wss_port");
        continue;
      }
      port = static_cast<int>(p);
    }
    if (!co_await _connect_to_server(host, port, true)) continue;

    running_ = true;
    heartbeat_active_ = true;
    receive_active_ = true;
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, _send_heartbeat(), [self](std::exception_ptr) {
      self->heartbeat_active_ = false;
      if (self->connection_) self->connection_->activity_done.cancel();
    });
    asio::co_spawn(ex, _receive_messages(), [self](std::exception_ptr) {
      self->receive_active_ = false;
      self->running_ = false;
      if (self->connection_) self->connection_->activity_done.cancel();
    });
    co_return true;
  }
  co_return false;
}

awaitable<bool> LiveDanmakuClient::_connect_to_server(std::string host, int port, bool use_wss) {
  if (!use_wss) {
    log_warning("live danmaku: plain ws is never used");
    co_return false;
  }
  auto ex = co_await asio::this_coro::executor;
  const std::string where = host + ":" + std::to_string(port);
  log_info("live danmaku: trying " + where);
  auto fail = [&](const std::string& step, const beast::error_code& ec) {
    log_warning("live danmaku: " + where + ": " + step + " failed: " + ec.message());
  };
  beast::error_code ec;
  std::unique_ptr<Connection> conn;
  try {
    ssl::context ctx(ssl::context::tls_client);
    verify_tls_peers(ctx, setup_.config->ca_file);
    conn = std::make_unique<Connection>(ex, std::move(ctx));
  } catch (const std::exception& e) {
    log_warning("live danmaku: TLS setup failed: " + std::string(e.what()));
    co_return false;
  }
  auto& ws = conn->ws;
  auto& tcp_layer = beast::get_lowest_layer(ws);

  DialTarget target = dial_target(host, port);
  auto resolver = std::make_shared<tcp::resolver>(ex);
  auto resolve_limit = std::make_shared<asio::steady_timer>(ex, kHandshakeLimit);
  resolve_limit->async_wait([resolver](const beast::error_code& e) {
    if (!e) resolver->cancel();
  });
  auto endpoints =
      co_await resolver->async_resolve(target.address, std::to_string(target.port), redirect(ec));
  resolve_limit->cancel();
  if (ec) {
    fail("resolving", ec);
    co_return false;
  }

  tcp_layer.expires_after(kHandshakeLimit);
  co_await tcp_layer.async_connect(endpoints, redirect(ec));
  if (ec) {
    fail("connecting", ec);
    co_return false;
  }

  expect_tls_host(ws.next_layer(), host);
  tcp_layer.expires_after(kHandshakeLimit);
  co_await ws.next_layer().async_handshake(ssl::stream_base::client, redirect(ec));
  if (ec) {
    fail("TLS handshake", ec);
    co_return false;
  }

  websocket::stream_base::timeout no_timers{websocket::stream_base::none(),
                                            websocket::stream_base::none(), false};
  ws.set_option(no_timers);  // no keep-alive pings either way
  ws.read_message_max(MAX_MESSAGE_BYTES);
  ws.binary(true);
  tcp_layer.expires_after(kHandshakeLimit);
  co_await ws.async_handshake(port == 443 ? host : where, "/sub", redirect(ec));
  if (ec) {
    fail("WebSocket handshake", ec);
    co_return false;
  }

  {
    std::string auth = _build_auth_packet();
    tcp_layer.expires_after(kHandshakeLimit);
    co_await ws.async_write(asio::buffer(auth), redirect(ec));
  }
  if (ec) {
    fail("sending the auth packet", ec);
    co_return false;
  }

  tcp_layer.expires_after(kFirstMessageLimit);
  co_await ws.async_read(conn->buffer, redirect(ec));
  if (ec) {
    fail(ec == beast::error::timeout ? "waiting for the first message" : "receiving", ec);
    co_return false;
  }
  // The first message (normally the auth acceptance) reaches no callback.
  if (ws.got_binary()) {
    auto data = conn->buffer.cdata();
    (void)_parse_packet(std::string_view(static_cast<const char*>(data.data()), data.size()));
  }
  conn->buffer.consume(conn->buffer.size());
  tcp_layer.expires_never();

  connection_ = std::move(conn);
  has_connection_ = true;
  log_info("live danmaku: connected to " + where);
  co_return true;
}

awaitable<void> LiveDanmakuClient::_send_heartbeat() {
  const std::string packet = _build_heartbeat_packet();
  while (running_ && connection_) {
    beast::error_code ec;
    co_await connection_->ws.async_write(asio::buffer(packet), redirect(ec));
    if (ec) {
      log_warning("live danmaku: heartbeat not sent: " + ec.message());
      co_return;
    }
    if (!connection_) co_return;
    connection_->heartbeat_timer.expires_after(
        std::chrono::seconds(LiveDanmakuProtocol::HEARTBEAT_INTERVAL));
    co_await connection_->heartbeat_timer.async_wait(redirect(ec));
    if (ec) co_return;  // cancelled by disconnect
  }
}

awaitable<void> LiveDanmakuClient::_receive_messages() {
  while (running_ && connection_) {
    Connection& conn = *connection_;
    beast::error_code ec;
    conn.buffer.consume(conn.buffer.size());
    if (conn.buffer.capacity() > 1024 * 1024) conn.buffer.shrink_to_fit();
    co_await conn.ws.async_read(conn.buffer, redirect(ec));
    if (ec) {
      if (running_) log_warning("live danmaku: connection ended: " + ec.message());
      running_ = false;
      co_return;
    }
    if (!running_) co_return;
    if (!conn.ws.got_binary()) continue;
    auto data = conn.buffer.cdata();
    dispatch(_parse_packet(std::string_view(static_cast<const char*>(data.data()), data.size())));
  }
}

void LiveDanmakuClient::dispatch(std::vector<LivePacketEntry> entries) {
  for (auto& entry : entries) {
    switch (entry.kind) {
      case LivePacketEntry::Kind::Popularity:
        popularity_ = entry.popularity;
        call_each_live_callback("popularity", setup_.popularity_callbacks,
                                static_cast<std::int64_t>(entry.popularity));
        break;
      case LivePacketEntry::Kind::ConnectSuccess:
        call_each_live_callback("connect", setup_.connect_callbacks);
        break;
      case LivePacketEntry::Kind::Message:
        // A server object that names one of the parser's own kinds is noise.
        if (entry.cmd.empty() || entry.cmd == "_POPULARITY" || entry.cmd == "_CONNECT_SUCCESS")
          break;
        call_each_live_callback("message", setup_.message_callbacks, entry.message);
        break;
    }
  }
}

awaitable<void> LiveDanmakuClient::disconnect() {
  running_ = false;
  if (connection_) {
    Connection& conn = *connection_;
    beast::error_code ec;
    conn.heartbeat_timer.cancel();
    while (heartbeat_active_) {
      conn.activity_done.expires_at(asio::steady_timer::time_point::max());
      co_await conn.activity_done.async_wait(redirect(ec));
    }
    // The close runs beside the outstanding read, which then ends with
    // `closed`; the watchdog drops the socket when the peer never answers.
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    auto watchdog = std::make_shared<asio::steady_timer>(ex, kCloseLimit);
    watchdog->async_wait([self](const beast::error_code& e) {
      if (!e && self->connection_) beast::get_lowest_layer(self->connection_->ws).close();
    });
    if (conn.ws.is_open()) co_await conn.ws.async_close(websocket::close_code::normal, redirect(ec));
    if (receive_active_) beast::get_lowest_layer(conn.ws).close();
    while (receive_active_) {
      conn.activity_done.expires_at(asio::steady_timer::time_point::max());
      co_await conn.activity_done.async_wait(redirect(ec));
    }
    watchdog->cancel();
    has_connection_ = false;
    connection_.reset();
  }
  call_each_live_callback("disconnect", setup_.disconnect_callbacks);
}

}  // namespace vorlent::live
