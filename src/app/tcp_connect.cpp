/*
 * Opens TCP connections under one overall deadline and moves bytes over them through a class that
 * owns the descriptor. tcp_connect resolves the host and tries its addresses in turn with
 * connect_one, which connects without blocking, waits in poll and then makes the socket blocking
 * again. A connected socket moves to the caller, or closes at once when the caller passed no place
 * for it. Later reads and writes are bounded by set_timeouts, not by the connection deadline.
 */
#include "app/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vorlent::app {

Socket::~Socket() { reset(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, assigning a socket to itself would close its descriptor and leave it empty.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Cleared so that the destructor or a second reset cannot close the same number again, which may
  // by then belong to another open file.
  fd_ = -1;
}

void Socket::set_timeouts(double seconds) const {
  // 1.5 seconds becomes tv_sec 1 and tv_usec 500000. Zero in both fields means no limit to the
  // kernel. The limit holds for a single call, so a transfer made of several calls can take
  // longer.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool Socket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would by
    // default end the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The kernel may take just part of the bytes, so the loop goes on with the rest. A false
    // result can therefore come after some bytes have already gone out.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Socket::receive_once(size_t max) const {
  std::string buf(max, '\0');
  ssize_t n;
  do {
    n = ::recv(fd_, buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

namespace {

ConnectResult from_errno(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
      return ConnectResult::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return ConnectResult::Unreachable;
    case ETIMEDOUT:
      return ConnectResult::TimedOut;
    default:
      return ConnectResult::Failed;
  }
}

ConnectResult connect_one(const addrinfo* ai, std::chrono::steady_clock::time_point deadline,
                          Socket* out) {
  Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
  if (!s.valid()) return ConnectResult::Failed;
  // The flags are kept so that the socket can be put back to blocking mode once connected, as
  // send_all and receive_once expect.
  int flags = ::fcntl(s.fd(), F_GETFL, 0);
  ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return from_errno(errno);
    for (;;) {
      // The time left is worked out anew on each pass, so a wait broken by a signal does not start
      // the full time-out again.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return ConnectResult::TimedOut;
      pollfd p{s.fd(), POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return ConnectResult::Failed;
      if (r == 0) return ConnectResult::TimedOut;
      // POLLOUT says that the attempt has ended, not that it succeeded; SO_ERROR holds the
      // outcome, with 0 for a connection.
      int err = 0;
      socklen_t len = sizeof(err);
      ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return from_errno(err);
      break;
    }
  }
  ::fcntl(s.fd(), F_SETFL, flags);
  if (out) *out = std::move(s);
  return ConnectResult::Connected;
}

}  // namespace

ConnectResult tcp_connect(const std::string& host, int port, double timeout_seconds,
                          Socket* out) {
  if (port <= 0 || port > 65535 || host.empty()) return ConnectResult::BadAddress;
  // The clock starts before the name lookup, so the time the lookup takes is taken off what the
  // connection attempts have left.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list)
    return ConnectResult::BadAddress;
  ConnectResult result = ConnectResult::Failed;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    result = connect_one(ai, deadline, out);
    if (result == ConnectResult::Connected || result == ConnectResult::TimedOut) break;
  }
  ::freeaddrinfo(list);
  return result;
}

bool split_host_port(std::string_view target, std::string* host, int* port) {
  std::string_view h;
  std::string_view p;
  if (!target.empty() && target.front() == '[') {
    auto close = target.find(']');
    if (close == std::string_view::npos || close + 1 >= target.size() || target[close + 1] != ':')
      return false;
    // For "[::1]:53" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // text starts at 6.
    h = target.substr(1, close - 1);
    p = target.substr(close + 2);
  } else {
    // The last colon divides the text, so "::1:53" without brackets gives host "::1" and port 53.
    auto colon = target.rfind(':');
    if (colon == std::string_view::npos) return false;
    h = target.substr(0, colon);
    p = target.substr(colon + 1);
  }
  // At most five digits keep the value at 99999 or below, so the sum cannot overflow before its
  // range is checked. The outputs are written only once the whole text has passed.
  if (h.empty() || p.empty() || p.size() > 5) return false;
  int value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > 65535) return false;
  *host = std::string(h);
  *port = value;
  return true;
}

const char* connect_result_text(ConnectResult r) {
  switch (r) {
    case ConnectResult::Connected: return "connected";
    case ConnectResult::Refused: return "refused";
    case ConnectResult::Unreachable: return "unreachable";
    case ConnectResult::TimedOut: return "timed out";
    case ConnectResult::BadAddress: return "bad address";
    case ConnectResult::Failed: return "failed";
  }
  return "failed";
}

}  // namespace vorlent::app
