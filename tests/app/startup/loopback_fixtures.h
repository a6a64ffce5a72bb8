#pragma once
// Small loopback helpers shared by the start-up tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_tls.h"

namespace vorlent::testing {

// A port that accepts connections (the kernel completes them from the
// backlog; nobody needs to call accept).
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(fd_, 16);
    socklen_t len = sizeof(addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An override file for the whole program.
inline std::string write_override(const std::string& path, const std::string& dns,
                                  const std::string& url, int guard_port,
                                  const std::map<std::string, std::string>& pins = {}) {
  nlohmann::json doc = {{"network_check_dns", dns},
                        {"network_check_url", url},
                        {"single_instance_port", guard_port},
                        {"pins", pins},
                        {"ca_file", test_tls().cert_file}};
  std::ofstream(path) << doc.dump(2);
  return path;
}

}  // namespace vorlent::testing
