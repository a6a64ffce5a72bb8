// The captcha page server on loopback and the provider's type query over
// real libcurl against the fake.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "accounts/captcha_page.h"
#include "support/fake_service.h"
#include "support/port_holder.h"

using namespace vorlent;
using namespace vorlent::accounts;
using vorlent::testing::can_bind;
using vorlent::testing::FakeService;
using vorlent::testing::PortHolder;
using vorlent::testing::Reply;
using vorlent::testing::free_port_run;
using vorlent::testing::system_port;

// Runs the captcha page server on loopback and checks which port it takes, which requests it
// answers and how it treats clients that stall. Ordinary requests go through httplib, while
// malformed or slow ones are written byte for byte through RawClient, whose reads end after a time
// limit. The type query has its own tests against FakeService, reached through the configuration
// that the fake supplies. A server must have started before its port() can be used in a Host
// header, and pages_served() is compared at the end to show that refused or unfinished requests
// were not counted.
TEST(CaptchaPageServer, ServesThePageOnEveryPathAndSkipsATakenPort) {
  const int first = free_port_run(3);
  ASSERT_GT(first, 0);
  PortHolder holder(first);
  ASSERT_TRUE(holder.held());
  {
    CaptchaPageServer server("<p>页面</p>");
    ASSERT_TRUE(server.start(first, 3));
    EXPECT_EQ(server.port(), first + 1);
    httplib::Client c("127.0.0.1", server.port());
    for (const char* path : {"/", "/anything?x=1", "/../../etc/passwd"}) {
      auto res = c.Get(path);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, "<p>页面</p>");
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
    // One for each path in the loop; the path plays no part in what is served.
    EXPECT_EQ(server.pages_served(), 3);
    server.stop();
    EXPECT_FALSE(server.running());
    // Binding the port again shows that stop() gave up the listening socket and did not merely
    // clear the running flag.
    EXPECT_TRUE(can_bind(first + 1)) << "the port stays taken after stop";
  }
}

TEST(CaptchaPageServer, NoFreePortFailsCleanly) {
  const int first = free_port_run(2);
  ASSERT_GT(first, 0);
  // Both ports of the two-port range are occupied, so start() has no candidate left. It must
  // return false and leave port() at 0.
  PortHolder a(first), b(first + 1);
  ASSERT_TRUE(a.held() && b.held());
  CaptchaPageServer server("x");
  EXPECT_FALSE(server.start(first, 2));
  EXPECT_EQ(server.port(), 0);
  server.stop();  // nothing to stop
}

TEST(CaptchaTypeQuery, PlainRequestToTheCaptchaApiHost) {
  FakeService fake;
  fake.on("GET", "api.geetest.com", "/gettype.php",
          Reply::text(R"(({"status":"success","data":{"type":"fullpage"}}))", "text/javascript"));
  auto base = query_captcha_type("gt-1", fake.config());
  ASSERT_TRUE(base);
  // The reply is JSON wrapped in parentheses, and the query returns its "data" member, not the
  // whole object: "type" is found at the top level here.
  EXPECT_EQ((*base)["type"], "fullpage");
  auto reqs = fake.requests_to("/gettype.php");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "api.geetest.com");
  EXPECT_EQ(reqs[0].param("gt"), "gt-1");
  // No service headers or cookies go to the provider.
  EXPECT_TRUE(reqs[0].cookies.empty());
  EXPECT_EQ(reqs[0].header_count("Referer"), 0);
  EXPECT_EQ(reqs[0].header_count("Origin"), 0);
}

TEST(CaptchaTypeQuery, FailuresGiveNothing) {
  FakeService fake;
  // Two replies for the two queries below: an HTTP 500, then a readable body whose status is not
  // "success". Both must come back as an empty result.
  fake.on("GET", "api.geetest.com", "/gettype.php",
          std::vector<Reply>{Reply::status_only(500), Reply::text("({\"status\":\"fail\"})", "text/javascript")});
  EXPECT_FALSE(query_captcha_type("g", fake.config()));
  EXPECT_FALSE(query_captcha_type("g", fake.config()));
  // A certificate the client does not trust: verification stays on.
  auto untrusted = std::make_shared<service::NetworkConfig>(*fake.config());
  // Changed on a copy, so the fake's own configuration keeps its CA file and the missing CA is the
  // one difference from a working setup.
  untrusted->ca_file.clear();
  EXPECT_FALSE(query_captcha_type("g", untrusted));
}

namespace {

// A port the system has just handed out, for a server that takes one port.
bool start_on_free_port(CaptchaPageServer& server) {
  // Another process may take the port between system_port() and start(). With a range of one the
  // server cannot step to a neighbour, so a fresh port is tried, up to five times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = system_port();
    if (port && server.start(port, 1)) return true;
  }
  return false;
}

// A raw loopback connection with a receive limit, so a test never hangs.
struct RawClient {
  // Owned by this object and closed in the destructor; -1 means there is no connection.
  int fd = -1;
  explicit RawClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Ten seconds and no microseconds. When it passes, recv returns -1 with EAGAIN or EWOULDBLOCK,
    // which closed_by_server() tells apart from a real close.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      // Reset after the close so that the destructor does not close the same descriptor number a
      // second time.
      fd = -1;
    }
  }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  bool send_text(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process. A partial send also counts as failure.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything until the server closes (or the receive limit passes).
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The server ended the connection: end of stream or a reset, not the limit.
  bool closed_by_server() {
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    // A received byte (n == 1) also gives false, so unread reply data would make an ended
    // connection look open.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
};

// Without a line end, find() gives npos and the whole reply is returned, so an empty reply shows
// up as an empty status in the comparison.
std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

}  // namespace

TEST(CaptchaPageServer, AnswersOnlyItsOwnHostAndWellFormedRequests) {
  CaptchaPageServer server("<p>页面</p>");
  ASSERT_TRUE(start_on_free_port(server));
  const std::string port = std::to_string(server.port());
  // Port 65535 has no successor, so 1 stands in as the port that is not the server's.
  const std::string other_port = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  struct Case {
    std::string request;
    const char* status;
  };
  const std::vector<Case> cases{
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /x?y=1 HTTP/1.0\r\nhost: localhost:" + port + "\r\nAccept: */*\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET / HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n", "HTTP/1.0 403 Forbidden"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 403 Forbidden"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + other_port + "\r\n\r\n", "HTTP/1.0 403 Forbidden"},
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Forbidden"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n\r\n",
       "HTTP/1.0 400 Bad Request"},
      {"GET /\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"\x16\x03\x01\x02\x05\x01\x05\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.0 405 Method Not Allowed"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX: " +
           std::string(CaptchaPageServer::kMaxRequestBytes, 'a') + "\r\n\r\n",
       "HTTP/1.0 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because the oversized request would otherwise fill the failure message.
    SCOPED_TRACE(c.request.substr(0, 60));
    RawClient client(server.port());
    ASSERT_TRUE(client.send_text(c.request));
    std::string reply = client.read_all();
    EXPECT_EQ(status_line(reply), c.status);
    const bool page = reply.find("<p>页面</p>") != std::string::npos;
    EXPECT_EQ(page, std::string(c.status) == "HTTP/1.0 200 OK");
  }
  // Matches the three rows that expect 200; the refusals add nothing.
  EXPECT_EQ(server.pages_served(), 3);
}

TEST(CaptchaPageServer, IdleAndTricklingConnectionsDoNotHoldThePage) {
  CaptchaPageServer server("<p>页面</p>");
  ASSERT_TRUE(start_on_free_port(server));
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  // Far more idle connections than the server keeps open at once.
  std::vector<std::unique_ptr<RawClient>> idle;
  std::size_t most_open = 0;
  for (int i = 0; i < 40; ++i) {
    // Held by pointer so that growing the vector never copies a RawClient, whose destructor closes
    // its descriptor.
    idle.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_GE(idle.back()->fd, 0);
    most_open = std::max(most_open, server.open_connections());
  }
  RawClient trickle(server.port());
  // The blank line that ends the headers is not sent, so this request stays unfinished while the
  // next client asks for the page.
  ASSERT_TRUE(trickle.send_text("GET / HTTP/1.1\r\n"));

  RawClient page(server.port());
  ASSERT_TRUE(page.send_text(get));
  EXPECT_EQ(status_line(page.read_all()), "HTTP/1.0 200 OK");
  most_open = std::max(most_open, server.open_connections());
  EXPECT_LE(most_open, CaptchaPageServer::kMaxConnections);

  // Every idle one is ended by the server, by the cap or by its deadline.
  for (auto& c : idle) EXPECT_TRUE(c->closed_by_server());
  // A header byte now and then does not stretch the time for the request.
  bool cut = false;
  // Up to 40 pauses of 250 ms, about 10 seconds in all. The loop stops early once a send fails,
  // which is how a sender notices that the peer has closed.
  for (int i = 0; i < 40 && !cut; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    cut = !trickle.send_text("X");
  }
  // A send can still succeed just after the peer has closed, so if none failed, the closing is
  // looked for by reading.
  EXPECT_TRUE(cut || trickle.closed_by_server());
  EXPECT_EQ(server.pages_served(), 1);
  server.stop();
  EXPECT_FALSE(server.running());
}
