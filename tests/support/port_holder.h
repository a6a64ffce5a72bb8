#pragma once
// Holding a loopback port, for tests of code that must step past a taken one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vorlent::testing {

// A port taken the way another program takes it: bound and listening,
// with SO_REUSEADDR but without sharing the port.
struct PortHolder {
  int fd = -1;
  explicit PortHolder(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;  // as servers do: a port in TIME_WAIT counts as free
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~PortHolder() {
    if (fd >= 0) ::close(fd);
  }
  bool held() const { return fd >= 0; }
};

inline bool can_bind(int port) { return PortHolder(port).held(); }

// A loopback port the system has just handed out, 0 when it gave none.
inline int system_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The first of `n` consecutive loopback ports that are all free now, 0 when
// none was found: tests that run side by side never meet on a fixed port.
inline int free_port_run(int n) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int base = system_port();
    if (base <= 0 || base + n - 1 > 65535) continue;
    bool free = true;
    for (int i = 1; i < n && free; ++i) free = can_bind(base + i);
    if (free) return base;
  }
  return 0;
}

}  // namespace vorlent::testing
