/*
 * Runs a client WebSocket as coroutines over one of two Beast streams, TLS or plain, chosen once
 * in the constructor and held in a shared Impl. connect() walks through lookup, TCP, TLS if wanted
 * and the upgrade; reading, writing and closing need it to have succeeded first. Awaited steps
 * branch on `tls` by hand, while short calls go through with_stream or tcp_layer. Reads fill a
 * single flat buffer that message() only views, so such a view ends with the next read.
 */
#include "common/ws_tls_stream.h"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "common/tls_client.h"

namespace vorlent {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using asio::awaitable;
using tcp = asio::ip::tcp;
using error_code = WsTlsStream::error_code;

namespace {
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using PlainWs = websocket::stream<beast::tcp_stream>;

// Makes an awaited operation store its failure in `ec` instead of throwing, so `ec` must outlive
// the co_await.
auto redirect(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Before the handshake: SNI (not for an IP literal) and the name check, both
// with the server's own name, also when the connection goes to a pin.
void expect_tls_host(beast::ssl_stream<beast::tcp_stream>& stream, const std::string& host) {
  if (!is_ip_literal(host)) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  // host_name_verification compares an IP literal with the certificate's address entries, so a
  // literal host is still checked although it got no SNI.
  stream.set_verify_callback(ssl::host_name_verification(host));
}
}  // namespace

// After construction exactly one of `tls` and `plain` is set, and `ctx` is filled only along with
// `tls`. Members are destroyed in reverse order, so the TLS stream goes before the context it was
// made from.
struct WsTlsStream::Impl {
  asio::any_io_executor ex;
  Options options;
  std::optional<ssl::context> ctx;
  std::unique_ptr<TlsWs> tls;
  std::unique_ptr<PlainWs> plain;
  beast::flat_buffer buffer;
  std::size_t dropped = 0;  // of the last read

  // Both branches are compiled whatever the options say, so `f` must accept either stream type and
  // return the same type for both.
  template <class F>
  auto with_stream(F&& f) {
    if (tls) return f(*tls);
    return f(*plain);
  }
  beast::tcp_stream& tcp_layer() {
    if (tls) return beast::get_lowest_layer(*tls);
    return beast::get_lowest_layer(*plain);
  }

  // Drops the socket when the close has not completed within `limit`.
  std::shared_ptr<asio::steady_timer> watchdog(const std::shared_ptr<Impl>& self, Duration limit) {
    // The returned pointer is the timer's only owner: letting go of the last copy cancels the
    // wait, so the caller has to hold it until the close ends.
    auto timer = std::make_shared<asio::steady_timer>(ex, limit);
    // A weak pointer, so that a waiting timer does not keep the whole connection alive.
    std::weak_ptr<Impl> weak = self;
    timer->async_wait([weak](const error_code& e) {
      // A cancelled wait also lands here, with an error, and must leave the socket alone.
      if (e) return;
      if (auto impl = weak.lock()) impl->tcp_layer().close();
    });
    return timer;
  }
};

WsTlsStream::WsTlsStream(const asio::any_io_executor& ex, Options options)
    : impl_(std::make_shared<Impl>()) {
  impl_->ex = ex;
  impl_->options = std::move(options);
  if (impl_->options.tls) {
    impl_->ctx.emplace(ssl::context::tls_client);
    // An SSL object takes over its context's verify mode when it is created, so the context is set
    // up before the stream is made from it.
    verify_tls_peers(*impl_->ctx, impl_->options.ca_file);
    impl_->tls = std::make_unique<TlsWs>(ex, *impl_->ctx);
  } else {
    impl_->plain = std::make_unique<PlainWs>(ex);
  }
}

WsTlsStream::~WsTlsStream() = default;

awaitable<WsTlsStream::ConnectResult> WsTlsStream::connect(Target target,
                                                           std::function<bool()> stop) {
  Impl& s = *impl_;
  const Duration limit = s.options.step_limit;
  ConnectResult r;
  // Asked before the error is looked at, so a result can carry both `stopped` and an error. An
  // empty `stop` never stops.
  auto stopped = [&] {
    r.stopped = stop && stop();
    return r.stopped;
  };

  auto resolver = std::make_shared<tcp::resolver>(s.ex);
  // The resolver has no expiry of its own as the TCP layer has, so a separate timer cancels it.
  // The handler shares ownership of the resolver, which therefore still exists whenever the timer
  // fires.
  auto resolve_limit = std::make_shared<asio::steady_timer>(s.ex, limit);
  resolve_limit->async_wait([resolver](const error_code& e) {
    if (!e) resolver->cancel();
  });
  auto endpoints = co_await resolver->async_resolve(target.address, std::to_string(target.port),
                                                    redirect(r.error));
  resolve_limit->cancel();
  if (stopped() || r.error) co_return r;

  // Set ahead of the step's work, so that a failure is reported under the step it happened in.
  r.step = Step::Connect;
  s.tcp_layer().expires_after(limit);
  // Tries the resolved addresses in turn until one connects, all of them under the one limit set
  // above.
  co_await s.tcp_layer().async_connect(endpoints, redirect(r.error));
  if (stopped() || r.error) co_return r;

  if (s.tls) {
    r.step = Step::TlsHandshake;
    expect_tls_host(s.tls->next_layer(), target.host);
    s.tcp_layer().expires_after(limit);
    co_await s.tls->next_layer().async_handshake(ssl::stream_base::client, redirect(r.error));
    if (stopped() || r.error) co_return r;
  }

  r.step = Step::WsHandshake;
  s.with_stream([&](auto& ws) {
    // With the WebSocket's own handshake and idle timers off, the TCP layer's expiry is what
    // limits the handshake below.
    websocket::stream_base::timeout no_timers{websocket::stream_base::none(),
                                              websocket::stream_base::none(), false};
    ws.set_option(no_timers);  // no keep-alive pings either way
    ws.read_message_max(s.options.max_message);
    ws.binary(s.options.binary);
  });
  s.tcp_layer().expires_after(limit);
  if (s.tls)
    co_await s.tls->async_handshake(target.host_header, target.path, redirect(r.error));
  else
    co_await s.plain->async_handshake(target.host_header, target.path, redirect(r.error));
  if (stopped() || r.error) co_return r;
  // Without this the handshake's expiry would stay armed and fail a read on a quiet connection
  // once the step limit had passed.
  s.tcp_layer().expires_never();
  co_return r;
}

awaitable<error_code> WsTlsStream::read(std::size_t keep_capacity) {
  Impl& s = *impl_;
  // Emptied before the capacity check: shrinking keeps what is still readable, so the old message
  // has to go first for its memory to be freed.
  s.buffer.consume(s.buffer.size());
  if (s.buffer.capacity() > keep_capacity) s.buffer.shrink_to_fit();
  s.dropped = 0;
  error_code ec;
  if (s.options.drop_larger == 0) {
    if (s.tls)
      co_await s.tls->async_read(s.buffer, redirect(ec));
    else
      co_await s.plain->async_read(s.buffer, redirect(ec));
    co_return ec;
  }
  // Piece by piece, so that a message past the limit never sits in memory:
  // its bytes are counted and thrown away until its last frame.
  constexpr std::size_t kPiece = 64 * 1024;
  // Both the count of discarded bytes and the mark that this message is being discarded.
  std::size_t thrown = 0;
  for (;;) {
    if (s.tls)
      co_await s.tls->async_read_some(s.buffer, kPiece, redirect(ec));
    else
      co_await s.plain->async_read_some(s.buffer, kPiece, redirect(ec));
    if (ec) co_return ec;
    // With drop_larger 100000 and a message of 150000 bytes in full pieces, 65536 bytes are kept,
    // 131072 are over the limit and thrown away, and the last 18928 follow because `thrown` is no
    // longer 0; dropped() then gives 150000.
    if (thrown > 0 || s.buffer.size() > s.options.drop_larger) {
      thrown += s.buffer.size();
      s.buffer.consume(s.buffer.size());
    }
    // Tested after the counting, so that the last piece is included.
    if (s.with_stream([](auto& ws) { return ws.is_message_done(); })) break;
  }
  if (thrown > 0) {
    s.dropped = thrown;
    // The buffer is empty here, so this gives back the memory that the oversized message made it
    // grow to.
    s.buffer.shrink_to_fit();
  }
  co_return ec;
}

std::size_t WsTlsStream::dropped() const { return impl_->dropped; }

std::string_view WsTlsStream::message() const {
  auto data = impl_->buffer.cdata();
  return {static_cast<const char*>(data.data()), data.size()};
}

bool WsTlsStream::got_text() const {
  return impl_->with_stream([](auto& ws) { return ws.got_text(); });
}

awaitable<error_code> WsTlsStream::write(std::string_view data) {
  Impl& s = *impl_;
  error_code ec;
  if (s.tls)
    co_await s.tls->async_write(asio::buffer(data.data(), data.size()), redirect(ec));
  else
    co_await s.plain->async_write(asio::buffer(data.data(), data.size()), redirect(ec));
  co_return ec;
}

void WsTlsStream::async_write(std::string_view data, std::function<void(const error_code&)> done) {
  // The lambda runs before with_stream returns and for one stream only, so capturing by reference
  // is fine and `done` is moved just once.
  impl_->with_stream([&](auto& ws) {
    ws.async_write(asio::buffer(data.data(), data.size()),
                   [done = std::move(done)](const error_code& ec, std::size_t) { done(ec); });
  });
}

awaitable<error_code> WsTlsStream::close(Duration limit) {
  Impl& s = *impl_;
  // If it fires, closing the socket ends the pending close with an error, and the co_await below
  // returns.
  auto watchdog = s.watchdog(impl_, limit);
  error_code ec;
  if (s.tls)
    co_await s.tls->async_close(websocket::close_code::normal, redirect(ec));
  else
    co_await s.plain->async_close(websocket::close_code::normal, redirect(ec));
  watchdog->cancel();
  co_return ec;
}

void WsTlsStream::async_close(Duration limit, std::function<void(const error_code&)> done) {
  auto watchdog = impl_->watchdog(impl_, limit);
  impl_->with_stream([&](auto& ws) {
    ws.async_close(websocket::close_code::normal,
                   [watchdog, done = std::move(done)](const error_code& ec) {
                     watchdog->cancel();
                     done(ec);
                   });
  });
}

void WsTlsStream::drop() { impl_->tcp_layer().close(); }

bool WsTlsStream::is_open() const {
  // Asks the WebSocket layer rather than the socket, so this is false until the upgrade has
  // succeeded.
  return impl_->with_stream([](auto& ws) { return ws.is_open(); });
}

void WsTlsStream::expires_after(Duration limit) { impl_->tcp_layer().expires_after(limit); }
void WsTlsStream::expires_never() { impl_->tcp_layer().expires_never(); }

const char* WsTlsStream::step_name(Step step) {
  switch (step) {
    case Step::Resolve:
      return "resolving";
    case Step::Connect:
      return "connecting";
    case Step::TlsHandshake:
      return "TLS handshake";
    case Step::WsHandshake:
      return "WebSocket handshake";
  }
  return "connecting";
}

bool WsTlsStream::is_timeout(const error_code& ec) { return ec == beast::error::timeout; }
bool WsTlsStream::is_closed(const error_code& ec) { return ec == websocket::error::closed; }

}  // namespace vorlent
