#pragma once
// The client end of a WebSocket, over TLS to a verified server (or plain, to a
// loopback pin when the caller allows it), for the live danmaku client and the
// watch-together connection. Beast's stream templates are instantiated only in
// ws_tls_stream.cpp; the operations run on the executor given at construction
// and, like Beast's, one read and one write may be outstanding at a time.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // before asio: Boost 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace vorlent {

class WsTlsStream {
 public:
  using error_code = boost::system::error_code;
  using Duration = std::chrono::steady_clock::duration;

  struct Target {
    std::string host;      // SNI and the certificate's name
    std::string address;   // what is resolved: the host, or a pin's address
    int port = 443;
    std::string host_header;
    std::string path = "/";
  };
  struct Options {
    bool tls = true;
    std::string ca_file;  // empty: the system's store
    // A larger message fails the connection (Beast closes it with 1009); 0
    // for no limit.
    std::size_t max_message = 0;
    // A larger message is read to its end and thrown away, frame by frame,
    // and the connection goes on; 0 keeps every message.
    std::size_t drop_larger = 0;
    bool binary = false;  // the kind of the frames written
    Duration step_limit = std::chrono::seconds(10);  // each step of connect()
  };
  enum class Step { Resolve, Connect, TlsHandshake, WsHandshake };
  struct ConnectResult {
    error_code error;
    Step step = Step::Resolve;  // the step that failed or was the last
    bool stopped = false;       // `stop` said so after a step
  };

  // Throws (a std::exception) when TLS cannot be set up, e.g. an unreadable
  // CA file.
  WsTlsStream(const boost::asio::any_io_executor& ex, Options options);
  ~WsTlsStream();
  WsTlsStream(const WsTlsStream&) = delete;
  WsTlsStream& operator=(const WsTlsStream&) = delete;

  // Resolve, TCP, TLS, WebSocket handshake, each within the step limit; `stop`
  // is asked after every step and ends the attempt when it says so.
  boost::asio::awaitable<ConnectResult> connect(Target target, std::function<bool()> stop = {});

  // One whole message; it stays in message() until the next read. A buffer
  // grown beyond `keep_capacity` is given back first.
  boost::asio::awaitable<error_code> read(std::size_t keep_capacity);
  std::string_view message() const;
  bool got_text() const;
  // The size of the message the last read threw away (see drop_larger), or 0
  // when it kept it; message() is then empty.
  std::size_t dropped() const;

  // `data` must live until the write completes.
  boost::asio::awaitable<error_code> write(std::string_view data);
  void async_write(std::string_view data, std::function<void(const error_code&)> done);

  // The closing handshake; after `limit` the socket is dropped instead.
  boost::asio::awaitable<error_code> close(Duration limit);
  void async_close(Duration limit, std::function<void(const error_code&)> done);

  // The socket is closed; every pending operation ends with an error.
  void drop();
  bool is_open() const;

  // A limit on the operations that follow, until expires_never().
  void expires_after(Duration limit);
  void expires_never();

  static const char* step_name(Step step);
  static bool is_timeout(const error_code& ec);
  static bool is_closed(const error_code& ec);  // the peer's closing handshake

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlent
