/*
 * Keeps a live danmaku connection as a set of coroutines. connect() walks the server list until
 * _connect_to_server has finished the handshake and authentication, then starts a heartbeat loop
 * and a receive loop beside each other. Received frames go through _parse_packet to dispatch,
 * which runs the registered callbacks. The loops share connection_ and running_, and each has an
 * active flag that its completion handler clears. disconnect() stops both and must see both flags
 * cleared before it frees the connection they use.
 */
#include "live/live_danmaku_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "common/log.h"
#include "common/ws_tls_stream.h"
#include "service/json.h"

namespace vorlent::live {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using error_code = WsTlsStream::error_code;

namespace {
// Opening a connection (connect, TLS, WebSocket handshake, auth) may take at
// most this long per step, so a black-holed server cannot hold the run.
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
// Counted afresh after the auth packet, for a server that accepts the connection but never
// answers.
constexpr auto kFirstMessageLimit = std::chrono::seconds(10);
// Bounds the wait for the peer's part of the close, so disconnect() cannot hang on a dead server.
constexpr auto kCloseLimit = std::chrono::seconds(5);

// Puts the outcome into `ec` instead of throwing, as a cancelled timer is an ordinary event here.
// `ec` must outlive the wait.
auto redirect(error_code& ec) { return asio::redirect_error(use_awaitable, ec); }

// "127.0.0.1:8443" or "[::1]:8443" into address and port.
bool split_target(const std::string& target, std::string& address, int& port) {
  // The last colon is the separator, because an IPv6 address contains colons itself.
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

// Held by pointer, so its address stays the same while the loops are suspended with references
// into it.
struct LiveDanmakuClient::Connection {
  WsTlsStream ws;
  asio::steady_timer heartbeat_timer;
  asio::steady_timer activity_done;  // woken whenever an activity ends

  Connection(const asio::any_io_executor& ex, WsTlsStream::Options options)
      : ws(ex, std::move(options)), heartbeat_timer(ex), activity_done(ex) {}
};

LiveDanmakuClient::LiveDanmakuClient(std::int64_t room_id, std::int64_t uid,
                                     std::shared_ptr<const service::NetworkConfig> config)
    : LiveClientHooks(room_id, uid,
                      config ? std::move(config) : service::NetworkConfig::from_environment()) {}

LiveDanmakuClient::~LiveDanmakuClient() = default;

// Both flags are needed: a lost connection clears running_ at once, while has_connection_ stays
// set until disconnect() has tidied up.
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
  bool dropped = false;
  auto entries = parse_live_packets(data, &dropped);
  // Told at the 1st, 2nd, 4th, 8th... such message: a flood of them must not
  // flood the log as well.
  if (dropped) ++overfull_messages_;
  // A power of two has a single bit set, so n & (n - 1) is zero: 4 & 3 is 0, but 6 & 5 is 4.
  // `dropped` is tested again because the count keeps its value between such messages, and
  // ordinary ones would otherwise log too.
  if (dropped && (overfull_messages_ & (overfull_messages_ - 1)) == 0)
    log_warning("live danmaku: a message held more than " + std::to_string(LiveDanmakuProtocol::MAX_ENTRIES) +
                " entries or " + std::to_string(LiveDanmakuProtocol::MAX_HELD_BYTES >> 20) +
                " MiB once decoded; the rest were dropped (" + std::to_string(overfull_messages_) +
                " such messages)");
  return entries;
}

LiveDanmakuClient::DialTarget LiveDanmakuClient::dial_target(const std::string& host,
                                                             int port) const {
  auto pin = setup_.config->pins.find(host);
  if (pin == setup_.config->pins.end()) return {host, port};
  DialTarget target{host, port};
  int pin_port = 0;
  // split_target may have changed the address before it failed, so the unpinned pair is built anew
  // rather than taken from `target`.
  if (!split_target(pin->second, target.address, pin_port)) return {host, port};
  // The pin stands for the host's https port; other ports stay on the pin's
  // loopback address.
  if (port == 443) target.port = pin_port;
  return target;
}

// The first server that accepts wins, and false means that none did. The client must be owned by a
// shared_ptr, as shared_from_this() requires.
awaitable<bool> LiveDanmakuClient::connect() {
  if (!setup_.host_list.is_array() || setup_.host_list.empty()) co_return false;
  for (const auto& entry : setup_.host_list) {
    std::string host = service::text_at(entry, "host");
    if (host.empty()) continue;
    int port = 443;
    const Json& wss_port = service::member(entry, "wss_port");
    if (!wss_port.is_null()) {
      // A missing port means 443, but one that is present and unreadable becomes -1 and the server
      // is skipped.
      std::int64_t p = service::as_int(wss_port, -1);
      if (p <= 0 || p > 65535) {
        log_warning("live danmaku: server " + host + " has no usable wss_port");
        continue;
      }
      port = static_cast<int>(p);
    }
    if (!co_await _connect_to_server(host, port, true)) continue;

    // Set before the loops are spawned: they test running_ on entry, and disconnect() relies on
    // the active flags to know what to wait for.
    running_ = true;
    heartbeat_active_ = true;
    receive_active_ = true;
    // The completion handlers hold this pointer, which keeps the client alive until both loops
    // have ended.
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, _send_heartbeat(), [self](std::exception_ptr) {
      self->heartbeat_active_ = false;
      // Wakes disconnect() if it is waiting for this loop.
      if (self->connection_) self->connection_->activity_done.cancel();
    });
    asio::co_spawn(ex, _receive_messages(), [self](std::exception_ptr) {
      self->receive_active_ = false;
      // Cleared here as well as in the loop, so an exception that ends the loop also marks the
      // connection as lost. The end of the heartbeat alone does not do this.
      self->running_ = false;
      if (self->connection_) self->connection_->activity_done.cancel();
    });
    co_return true;
  }
  co_return false;
}

// The connection stays local until every step has succeeded; a failure on the way destroys it and
// leaves connection_ as it was.
awaitable<bool> LiveDanmakuClient::_connect_to_server(std::string host, int port, bool use_wss) {
  if (!use_wss) {
    log_warning("live danmaku: plain ws is never used");
    co_return false;
  }
  auto ex = co_await asio::this_coro::executor;
  const std::string where = host + ":" + std::to_string(port);
  log_info("live danmaku: trying " + where);
  auto fail = [&](const std::string& step, const error_code& ec) {
    log_warning("live danmaku: " + where + ": " + step + " failed: " + ec.message());
  };
  std::unique_ptr<Connection> conn;
  try {
    WsTlsStream::Options options;
    options.ca_file = setup_.config->ca_file;
    options.max_message = MAX_MESSAGE_BYTES;
    options.binary = true;
    options.step_limit = kHandshakeLimit;
    conn = std::make_unique<Connection>(ex, std::move(options));
  } catch (const std::exception& e) {
    log_warning("live danmaku: TLS setup failed: " + std::string(e.what()));
    co_return false;
  }
  auto& ws = conn->ws;

  // A pin changes only the address and port that are dialled. The target still names the real
  // host, with the asked port added when it is not 443.
  DialTarget dial = dial_target(host, port);
  // Named, not a temporary: GCC 12 destroys a braced temporary argument of a
  // coroutine twice.
  WsTlsStream::Target target{host, dial.address, dial.port, port == 443 ? host : where, "/sub"};
  auto opened = co_await ws.connect(std::move(target));
  if (opened.error) {
    fail(WsTlsStream::step_name(opened.step), opened.error);
    co_return false;
  }

  error_code ec;
  {
    std::string auth = _build_auth_packet();
    ws.expires_after(kHandshakeLimit);
    ec = co_await ws.write(auth);
  }
  if (ec) {
    fail("sending the auth packet", ec);
    co_return false;
  }

  // A new limit for the read, so time spent on sending the auth packet is not taken from it.
  ws.expires_after(kFirstMessageLimit);
  ec = co_await ws.read(0);
  if (ec) {
    fail(WsTlsStream::is_timeout(ec) ? "waiting for the first message" : "receiving", ec);
    co_return false;
  }
  // The first message (normally the auth acceptance) reaches no callback.
  if (!ws.got_text()) (void)_parse_packet(ws.message());
  // Lifts the handshake deadline, which would otherwise still be running when the connection is
  // handed over.
  ws.expires_never();

  connection_ = std::move(conn);
  has_connection_ = true;
  log_info("live danmaku: connected to " + where);
  co_return true;
}

// The first heartbeat goes out at once and the wait comes after it. The packet is built once and
// lives in the coroutine, so it stays valid during each write.
awaitable<void> LiveDanmakuClient::_send_heartbeat() {
  const std::string packet = _build_heartbeat_packet();
  while (running_ && connection_) {
    error_code ec = co_await connection_->ws.write(packet);
    if (ec) {
      log_warning("live danmaku: heartbeat not sent: " + ec.message());
      // Only this loop ends; whether the connection is lost is left to the receive loop, which
      // gets the error or the silence itself.
      co_return;
    }
    if (!connection_) co_return;
    connection_->heartbeat_timer.expires_after(setup_.heartbeat_period);
    co_await connection_->heartbeat_timer.async_wait(redirect(ec));
    if (ec) co_return;  // cancelled by disconnect
  }
}

awaitable<void> LiveDanmakuClient::_receive_messages() {
  // The server answers every heartbeat: two periods without a frame means it
  // is gone, though the socket may never say so.
  const auto silence_limit = 2 * setup_.heartbeat_period;
  while (running_ && connection_) {
    Connection& conn = *connection_;
    // Set again before each read, so the limit runs from the last frame and not from the start.
    // With a period of 30 s, the connection is given up after 60 s of silence.
    conn.ws.expires_after(silence_limit);
    error_code ec = co_await conn.ws.read(1024 * 1024);
    if (ec) {
      // disconnect() clears running_ before it closes, so an intended end is not logged as a loss.
      if (running_ && WsTlsStream::is_timeout(ec))
        log_warning("live danmaku: nothing received for " +
                    std::to_string(silence_limit.count() / 1000) +
                    " s; the connection is taken as lost");
      else if (running_)
        log_warning("live danmaku: connection ended: " + ec.message());
      running_ = false;
      co_return;
    }
    // A frame that arrives once disconnect() has begun is discarded, not dispatched.
    if (!running_) co_return;
    // Text frames are not parsed, but they still count as a sign of life.
    if (conn.ws.got_text()) continue;
    dispatch(_parse_packet(conn.ws.message()));
  }
}

// Callbacks run inside the receive loop, one entry after another, so a slow one delays the next
// read. The remaining entries of a frame are still delivered if running_ is cleared meanwhile.
void LiveDanmakuClient::dispatch(std::vector<LivePacketEntry> entries) {
  for (auto& entry : entries) {
    switch (entry.kind) {
      case LivePacketEntry::Kind::Popularity:
        // Stored before the callbacks run, so that one asking for the current value gets the new
        // one.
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

// The order is fixed: clear running_ so that no loop starts another round, end the heartbeat,
// close the socket, wait for the receive loop, then free the connection.
awaitable<void> LiveDanmakuClient::disconnect() {
  running_ = false;
  if (connection_) {
    Connection& conn = *connection_;
    error_code ec;
    conn.heartbeat_timer.cancel();
    // Both loops cancel the same timer, so a wake does not tell which one ended and the flag is
    // tested again. The timer is set to the far future and ends only by being cancelled. A loop
    // that has already finished is not waited for.
    while (heartbeat_active_) {
      conn.activity_done.expires_at(asio::steady_timer::time_point::max());
      co_await conn.activity_done.async_wait(redirect(ec));
    }
    // The close runs beside the outstanding read, which then ends with
    // `closed`; the socket is dropped when the peer never answers.
    if (conn.ws.is_open()) (void)co_await conn.ws.close(kCloseLimit);
    // A read that outlasted the close is ended by dropping the socket; without this the wait below
    // might not finish.
    if (receive_active_) conn.ws.drop();
    while (receive_active_) {
      conn.activity_done.expires_at(asio::steady_timer::time_point::max());
      co_await conn.activity_done.async_wait(redirect(ec));
    }
    has_connection_ = false;
    // Safe to free only now, since both loops use the object until their flags are cleared.
    connection_.reset();
  }
  // Runs even when there was no connection. The receive loop does not call these callbacks when a
  // connection is lost; they wait for this call.
  call_each_live_callback("disconnect", setup_.disconnect_callbacks);
}

}  // namespace vorlent::live
