/*
 * Runs a scripted TLS WebSocket server on a loopback port. One thread runs the io_context; there
 * the accept loop starts a serve coroutine per TCP connection, which does both handshakes, records
 * incoming frames and performs the actions that the script's callbacks return. Outgoing messages
 * pass through a queue per session, drained by one write loop. Test threads read the records and
 * counters under the mutex and wait on the condition variable; session state has no lock and
 * belongs to the io thread while it runs, which is why send posts its work there.
 */
#include "support/ws_test_server.h"

#include <utility>  // before asio: Boost 1.74 uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <stdexcept>

#include "support/test_tls.h"

namespace vorlent::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {
// Reports failure through ec instead of an exception. The coroutines are spawned detached, so an
// exception would end them with nobody told.
auto redirect(beast::error_code& ec) { return asio::redirect_error(use_awaitable, ec); }
}  // namespace

struct Session {
  std::size_t index = 0;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  struct Out {
    std::string data;
    bool text = false;
    bool close = false;
  };
  std::deque<Out> queue;
  bool writing = false;
  bool open = false;
  // Nothing more enters the queue, but messages queued before the flag was set still go out.
  bool silent = false;
  bool deaf = false;  // reads nothing more, still writes
  bool ended = false;

  Session(tcp::socket socket, ssl::context& ctx) : ws(std::move(socket), ctx) {}
};

struct WsTestServer::Impl : std::enable_shared_from_this<WsTestServer::Impl> {
  Script script;
  asio::io_context ioc;
  ssl::context ctx{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  struct Record {
    std::vector<Frame> frames;
    std::optional<Clock::time_point> opened;
    std::optional<Clock::time_point> closed;
  };
  std::map<std::size_t, Record> records;
  std::size_t tcp_count = 0;
  std::size_t ws_count = 0;
  std::vector<std::shared_ptr<Session>> sessions;  // io thread only

  // Can run twice for one session: Drop calls it, then serve does when its loop breaks. The ended
  // flag keeps the first closing time.
  void note_closed(Session& s) {
    if (s.ended) return;
    s.ended = true;
    s.open = false;
    std::lock_guard lock(mutex);
    records[s.index].closed = Clock::now();
    cv.notify_all();
  }

  void enqueue(const std::shared_ptr<Session>& s, Session::Out out) {
    if (!s->open || s->silent) return;
    s->queue.push_back(std::move(out));
    // Beast allows one outstanding write per stream, so a running loop is left to pick up the new
    // entry.
    if (!s->writing) {
      s->writing = true;
      asio::co_spawn(ioc, write_loop(s), asio::detached);
    }
  }

  awaitable<void> write_loop(std::shared_ptr<Session> s) {
    while (!s->queue.empty() && s->open) {
      // The message lives in this coroutine's frame until the write completes, since asio::buffer
      // only refers to its bytes.
      Session::Out out = std::move(s->queue.front());
      s->queue.pop_front();
      beast::error_code ec;
      if (out.close) {
        co_await s->ws.async_close(websocket::close_code::normal, redirect(ec));
        break;
      }
      s->ws.text(out.text);
      co_await s->ws.async_write(asio::buffer(out.data), redirect(ec));
      if (ec) break;
    }
    // No suspension lies between the loop's last check of an empty queue and this line, so no
    // message can be queued unnoticed in between.
    s->writing = false;
  }

  // Runs the actions in order; false when the session should stop reading.
  awaitable<bool> perform(std::shared_ptr<Session> s, Actions actions, const Frame* frame) {
    for (auto& a : actions) {
      switch (a.kind) {
        case Action::Kind::Send:
          enqueue(s, {std::move(a.data), false, false});
          break;
        case Action::Kind::SendText:
          enqueue(s, {std::move(a.data), true, false});
          break;
        case Action::Kind::SendTextTo:
          // The loop never suspends, so no other coroutine can change sessions during it.
          for (auto& other : sessions)
            if (other->index == a.to) enqueue(other, {std::move(a.data), true, false});
          break;
        case Action::Kind::Delay: {
          // Only this session waits. Its next frame is not read until the remaining actions have
          // run.
          asio::steady_timer t(ioc, a.delay);
          beast::error_code ec;
          co_await t.async_wait(redirect(ec));
          break;
        }
        case Action::Kind::Close:
          // The close is queued like data, so messages queued earlier are written first.
          enqueue(s, {{}, false, true});
          break;
        case Action::Kind::Drop:
          // Closes the socket with no WebSocket close frame or TLS shutdown; messages still queued
          // are lost.
          beast::get_lowest_layer(s->ws).close();
          note_closed(*s);
          co_return false;
        case Action::Kind::Silent:
          s->silent = true;
          co_return false;
        case Action::Kind::Deaf:
          s->deaf = true;
          co_return false;
        case Action::Kind::Relay:
          // The frame is null when called for on_open or on_close, and Relay then does nothing.
          if (frame)
            for (auto& other : sessions)
              if (other != s) enqueue(other, {frame->data, frame->text, false});
          break;
      }
    }
    co_return true;
  }

  awaitable<void> serve(std::shared_ptr<Session> s) {
    beast::error_code ec;
    auto& tcp_layer = beast::get_lowest_layer(s->ws);
    tcp_layer.expires_after(std::chrono::seconds(10));
    co_await s->ws.next_layer().async_handshake(ssl::stream_base::server, redirect(ec));
    if (ec) {
      note_closed(*s);
      co_return;
    }
    // Left running, the 10 second limit would also fail later reads and cut off a quiet client.
    tcp_layer.expires_never();
    // 64 MiB, above Beast's default of 16 MiB; a longer message makes the read fail.
    s->ws.read_message_max(64u * 1024 * 1024);
    co_await s->ws.async_accept(redirect(ec));
    if (ec) {
      note_closed(*s);
      co_return;
    }
    {
      std::lock_guard lock(mutex);
      // Numbers follow the order in which WebSocket handshakes finish, not the order of accepting:
      // if the second TCP connection finishes first, it becomes 0.
      s->index = ws_count++;
      records[s->index].opened = Clock::now();
      cv.notify_all();
    }
    s->open = true;
    // Reached without suspending since the count was raised, so a send posted by a test that has
    // just seen the connection finds it listed. The entry also keeps a silent or deaf session
    // alive after serve returns.
    sessions.push_back(s);
    if (script.on_open && !co_await perform(s, script.on_open(s->index), nullptr)) co_return;

    for (std::size_t n = 0;; ++n) {
      beast::flat_buffer buffer;
      co_await s->ws.async_read(buffer, redirect(ec));
      if (ec) break;
      Frame frame{beast::buffers_to_string(buffer.data()), s->ws.got_text(), Clock::now()};
      {
        std::lock_guard lock(mutex);
        // Recorded before on_frame runs, so a test can see the frame before any reply to it is
        // sent.
        records[s->index].frames.push_back(frame);
        cv.notify_all();
      }
      if (script.on_frame && !co_await perform(s, script.on_frame(s->index, n, frame), &frame)) break;
    }
    // A silent or deaf connection is still open.
    if (s->silent || s->deaf) co_return;
    note_closed(*s);
    // Ended connections are let go: a long-running server keeps only the open.
    std::erase(sessions, s);
    // The session is no longer open or listed, so Send does nothing here, while SendTextTo still
    // reaches the others.
    if (script.on_close) co_await perform(s, script.on_close(s->index), nullptr);
  }

  awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(redirect(ec));
      if (ec) co_return;
      {
        std::lock_guard lock(mutex);
        // Counted before the TLS handshake: a client that refuses the certificate raises this
        // count but not ws_count.
        ++tcp_count;
      }
      auto s = std::make_shared<Session>(std::move(socket), ctx);
      asio::co_spawn(ioc, serve(s), asio::detached);
    }
  }
};

WsTestServer::WsTestServer(Script script, std::string cert_file, std::string key_file)
    : impl_(std::make_shared<Impl>()) {
  impl_->script = std::move(script);
  // An empty cert_file replaces both paths, even if key_file was given.
  if (cert_file.empty()) {
    cert_file = test_tls().cert_file;
    key_file = test_tls().key_file;
  }
  impl_->ctx.use_certificate_chain_file(cert_file);
  impl_->ctx.use_private_key_file(key_file, ssl::context::pem);
  // Port 0 lets the system pick a free one, read back below once bound.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  // Started last, so the setup above needs no lock. The pending accept keeps run from returning.
  impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

WsTestServer::~WsTestServer() {
  // Stopping abandons suspended coroutines where they are. Only after the join may this thread
  // touch sessions.
  impl_->ioc.stop();
  impl_->thread.join();
  impl_->sessions.clear();
}

std::size_t WsTestServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ws_count;
}

std::size_t WsTestServer::tcp_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tcp_count;
}

std::vector<WsTestServer::Frame> WsTestServer::frames(std::size_t connection) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->records.find(connection);
  // Returns a copy, as the io thread may append to the record once the lock is released.
  return it == impl_->records.end() ? std::vector<Frame>{} : it->second.frames;
}

std::optional<WsTestServer::Clock::time_point> WsTestServer::opened_at(
    std::size_t connection) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->records.find(connection);
  return it == impl_->records.end() ? std::nullopt : it->second.opened;
}

std::optional<WsTestServer::Clock::time_point> WsTestServer::closed_at(
    std::size_t connection) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->records.find(connection);
  return it == impl_->records.end() ? std::nullopt : it->second.closed;
}

bool WsTestServer::wait_for_frames(std::size_t connection, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The condition is checked before waiting, so frames that came earlier count too; false means it
  // still did not hold at the timeout.
  return impl_->cv.wait_for(lock, timeout, [&] {
    auto it = impl_->records.find(connection);
    return it != impl_->records.end() && it->second.frames.size() >= count;
  });
}

bool WsTestServer::wait_for_connections(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->ws_count >= count; });
}

// Silent and Deaf end serve without marking a close, so for such a session this waits out the
// timeout.
bool WsTestServer::wait_for_close(std::size_t connection, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] {
    auto it = impl_->records.find(connection);
    return it != impl_->records.end() && it->second.closed.has_value();
  });
}

// Returns before anything is written; bytes for a number that no listed session has are dropped.
void WsTestServer::send(std::size_t connection, std::string bytes, bool text) {
  asio::post(impl_->ioc, [impl = impl_, connection, bytes = std::move(bytes), text]() mutable {
    for (auto& s : impl->sessions)
      if (s->index == connection) impl->enqueue(s, {std::move(bytes), text, false});
  });
}

}  // namespace vorlent::testing
