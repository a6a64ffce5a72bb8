#pragma once
// A TCP connection attempt with a time-out, for the start-up network check and
// the single-instance guard. Blocking sockets with an explicit deadline keep
// both callers free of any event loop.
#include <string>
#include <string_view>

namespace vorlent::app {

enum class ConnectResult { Connected, Refused, Unreachable, TimedOut, BadAddress, Failed };

// Owns one socket descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();
  // Send and receive time-outs for the blocking calls that follow.
  void set_timeouts(double seconds) const;
  bool send_all(std::string_view bytes) const;
  // One read of at most max bytes; empty on end of stream or error.
  std::string receive_once(size_t max) const;

 private:
  int fd_ = -1;
};

// host is a numeric address ("127.0.0.1", "::1") or a name; port 1..65535.
ConnectResult tcp_connect(const std::string& host, int port, double timeout_seconds,
                          Socket* out = nullptr);

// "127.0.0.1:53" / "[::1]:53" / "localhost:53" into host and port; false when
// the text has no usable port.
bool split_host_port(std::string_view target, std::string* host, int* port);

const char* connect_result_text(ConnectResult r);

}  // namespace vorlent::app
