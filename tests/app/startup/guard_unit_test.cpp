// The single-instance protocol on a real loopback listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "app/tcp_connect.h"
#include "support/fake_service.h"

namespace vorlent::app {
namespace {

// One conversation with the listener. An empty reply means that the connection closed without an
// answer.
struct Exchange {
  const char* name;
  std::vector<std::string> pieces;  // sent with a pause between them
  std::string reply;
  int activations;
};

// Each case gets its own listener. The counter is declared before the server, so it is still there
// for the server's callback until the server has been destroyed.
class GuardProtocolTest : public ::testing::TestWithParam<Exchange> {
 protected:
  // Port 0 lets the kernel choose a free port, so the tests do not collide with a running program.
  // The clients then ask port() for the real number.
  void SetUp() override { ASSERT_TRUE(server_.start(0)); }
  std::atomic<int> shows_{0};
  InstanceServer server_{[this] { ++shows_; }};
};

TEST_P(GuardProtocolTest, OnlyTheExactRequestIsAnsweredAndActivates) {
  const Exchange& ex = GetParam();
  Socket s;
  ASSERT_EQ(tcp_connect("127.0.0.1", server_.port(), 2.0, &s), ConnectResult::Connected);
  s.set_timeouts(1.0);
  for (size_t i = 0; i < ex.pieces.size(); ++i) {
    // The pause makes the pieces arrive in separate reads. The server judges the first read alone,
    // so "SHOW_" is refused although the rest would complete the request.
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(s.send_all(ex.pieces[i]));
  }
  // With nothing to send, closing only the sending side gives the server an end of stream and
  // leaves this side able to read.
  if (ex.pieces.empty()) ::shutdown(s.fd(), SHUT_WR);
  // The server closes after its one read, so this read ends either way.
  EXPECT_EQ(s.receive_once(1024), ex.reply);
  server_.stop();  // waits for the connection's thread
  // Counted after stop(), so an activation that follows the reply is not missed.
  EXPECT_EQ(shows_.load(), ex.activations);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GuardProtocolTest,
    ::testing::Values(Exchange{"Exact", {"SHOW_WINDOW"}, "OK", 1},
                      Exchange{"WithLineEnd", {"SHOW_WINDOW\n"}, "", 0},
                      Exchange{"LowerCase", {"show_window"}, "", 0},
                      Exchange{"TwoPieces", {"SHOW_", "WINDOW"}, "", 0},
                      Exchange{"Prefix", {"SHOW_WINDO"}, "", 0},
                      Exchange{"Empty", {}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuardTest, TwoExchangesInQuickSuccessionActivateTwice) {
  std::atomic<int> shows{0};
  InstanceServer server([&] { ++shows; });
  ASSERT_TRUE(server.start(0));
  EXPECT_TRUE(send_show_command(server.port()));
  EXPECT_TRUE(send_show_command(server.port()));
  server.stop();
  EXPECT_EQ(shows.load(), 2);
}

TEST(GuardTest, ListensOnLoopbackOnly) {
  InstanceServer server([] {});
  ASSERT_TRUE(server.start(0));
  // This machine's other addresses must not reach the listener.
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof(text));
    if (std::string(text).rfind("127.", 0) == 0) continue;
    ++tried;
    EXPECT_NE(tcp_connect(text, server.port(), 1.0), ConnectResult::Connected) << text;
  }
  ::freeifaddrs(list);
  // Proves that the listener was up during the loop, so the failed connections come from where it
  // listens and not from a dead server.
  EXPECT_EQ(tcp_connect("127.0.0.1", server.port(), 1.0), ConnectResult::Connected);
  // The skip comes last, so the loopback check has run even on a machine with no other address.
  if (tried == 0) GTEST_SKIP() << "no address beside loopback on this machine";
}

TEST(GuardTest, NoListenerMeansNoAnswer) {
  EXPECT_FALSE(send_show_command(testing::unused_loopback_port()));
}

TEST(GuardTest, ASecondListenerOnTheSamePortCannotStart) {
  InstanceServer first([] {});
  ASSERT_TRUE(first.start(0));
  InstanceServer second([] {});
  EXPECT_FALSE(second.start(first.port()));
}

// The threads of this process.
int thread_count() {
  // Linux lists one entry per thread in this folder, so the number of entries is the thread count.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(GuardTest, AThousandSilentConnectionsCostNoThreadsAndShowStillWorks) {
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  // Both ends of a connection live in this process, so 1000 connections can take about 2000
  // descriptors. The soft limit is raised only where the hard limit allows it.
  if (lim.rlim_cur < 2200 && lim.rlim_max >= 2200) {
    lim.rlim_cur = 2200;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  ::getrlimit(RLIMIT_NOFILE, &lim);
  // Tests the limit as read back, which also covers a raise that was refused. The 1000 client
  // sockets alone need most of the 1200.
  if (lim.rlim_cur < 1200) GTEST_SKIP() << "too few descriptors for the flood";

  std::atomic<int> shows{0};
  InstanceServer server([&] { ++shows; });
  ASSERT_TRUE(server.start(0));
  // Taken after the start, so the listener's own threads are part of the baseline.
  const int before = thread_count();

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  std::vector<int> flood;
  for (int i = 0; i < 1000; ++i) {
    // Non-blocking, so connect returns at once and the loop does not wait for a handshake.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
    flood.push_back(fd);
  }
  // Gives the server time to accept the flood before the threads are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(thread_count(), before) << "a thread per connection";

  // The flood is still open (and silent) while the real request comes.
  EXPECT_TRUE(send_show_command(server.port()));
  // Read while the server is still running, so the activation has to be counted by the time the
  // answer arrives.
  EXPECT_EQ(shows.load(), 1);
  EXPECT_LE(thread_count(), before);
  for (int fd : flood) ::close(fd);
  server.stop();
}

}  // namespace
}  // namespace vorlent::app
