#pragma once
// A WebSocket server over TLS (the test certificate) on 127.0.0.1, started by
// a test. Each connection follows a script: actions when it opens, after
// every frame it receives and when it ends (send, send to another connection,
// delay, close, drop, stay silent, stop reading, relay to the other
// connections). Every received frame is recorded with its arrival time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlent::testing {

class WsTestServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Frame {
    std::string data;
    bool text = false;
    Clock::time_point at;
  };

  struct Action {
    enum class Kind { Send, SendText, SendTextTo, Delay, Close, Drop, Silent, Deaf, Relay };
    Kind kind = Kind::Send;
    std::string data;
    std::chrono::milliseconds delay{0};
    std::size_t to = 0;

    static Action send(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
    static Action send_text(std::string text) { return {Kind::SendText, std::move(text), {}}; }
    // A text frame to another connection, if it is still open.
    static Action send_text_to(std::size_t connection, std::string text) {
      return {Kind::SendTextTo, std::move(text), {}, connection};
    }
    static Action wait(std::chrono::milliseconds d) { return {Kind::Delay, {}, d}; }
    // The closing handshake, after the frames queued before it.
    static Action close() { return {Kind::Close, {}, {}}; }
    // Drops the TCP connection without a closing handshake.
    static Action drop() { return {Kind::Drop, {}, {}}; }
    // Stops reading, and writing once the frames queued before it are out,
    // but keeps the connection open: a close from the peer is never answered.
    static Action silent() { return {Kind::Silent, {}, {}}; }
    // Stops reading but keeps writing: what is queued, and what send() queues
    // later, still goes out, while the peer's writes back up.
    static Action deaf() { return {Kind::Deaf, {}, {}}; }
    // Sends the frame just received to every other open connection.
    static Action relay() { return {Kind::Relay, {}, {}}; }
  };
  using Actions = std::vector<Action>;

  struct Script {
    std::function<Actions(std::size_t connection)> on_open;
    std::function<Actions(std::size_t connection, std::size_t index, const Frame& frame)> on_frame;
    // Once, when an open connection has ended (peer close, drop, error); its
    // actions can reach only the other connections.
    std::function<Actions(std::size_t connection)> on_close;
  };

  // Serves the certificate of test_tls() unless other files are given.
  explicit WsTestServer(Script script, std::string cert_file = {}, std::string key_file = {});
  ~WsTestServer();
  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  int port() const { return port_; }
  // Connections whose WebSocket handshake completed, and attempts that got as
  // far as TCP.
  std::size_t connections() const;
  std::size_t tcp_connections() const;
  std::vector<Frame> frames(std::size_t connection) const;
  std::optional<Clock::time_point> opened_at(std::size_t connection) const;
  // When the connection ended (peer close, drop, error).
  std::optional<Clock::time_point> closed_at(std::size_t connection) const;

  bool wait_for_frames(std::size_t connection, std::size_t count,
                       std::chrono::milliseconds timeout) const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const;
  bool wait_for_close(std::size_t connection, std::chrono::milliseconds timeout) const;

  // Queues a frame on an open connection from the test's thread.
  void send(std::size_t connection, std::string bytes, bool text = false);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace vorlent::testing
