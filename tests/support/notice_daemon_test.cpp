// The tests' notification daemon on a bus of this test's own: it takes the
// name, records what it is sent, and a stop at any moment ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "support/child_process.h"
#include "support/notice_daemon.h"
#include "support/temp_folder.h"

namespace vorlent::testing {
namespace {

using namespace std::chrono_literals;

// A session bus of its own, listening on a socket in a folder of its own.
class PrivateBus {
 public:
  PrivateBus() : folder_("notice-bus") {
    const auto socket = folder_ / "bus";
    address_ = "unix:path=" + socket.string();
    ChildOptions options;
    options.output_file = (folder_ / "bus.log").string();
    options.death_signal = SIGTERM;
    started_ = start_tied_child({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=" + address_},
                                options, pid_) == 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (started_ && !std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    started_ = started_ && std::filesystem::exists(socket);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool started() const { return started_; }
  const std::string& address() const { return address_; }

 private:
  TempFolder folder_;
  std::string address_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// Runs `work` on a thread of its own and waits for it within `bound`. A
// daemon that never ends cannot be cleaned up after: past the bound the
// process fails at once, its bus with it, and says so.
void ends_within(std::chrono::seconds bound, const char* what, const std::function<void()>& work) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(bound) == std::future_status::ready) return done.get();
  std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what, static_cast<long long>(bound.count()));
  std::fflush(stderr);
  std::_Exit(1);
}

GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The bus hands a name back once it has seen its owner go, which may come
// after another connection's request: waits for that.
bool name_freed(const std::string& address) {
  GDBusConnection* c = connect_to(address);
  if (!c) return false;
  bool owned = true;
  for (int i = 0; owned && i < 400; ++i) {
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!r) break;
    gboolean has = TRUE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    owned = has;
    if (owned) std::this_thread::sleep_for(50ms);
  }
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return !owned;
}

// A notice sent as a program sends one, through a connection of its own.
bool notify(const std::string& address, const char* summary, const char* body) {
  GDBusConnection* c = connect_to(address);
  if (!c) return false;
  GVariant* r = g_dbus_connection_call_sync(
      c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", g_variant_new("(susssasa{sv}i)", "test", 0u, "", summary, body, nullptr, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return r != nullptr;
}

TEST(NoticeDaemon, TakesTheNameAndRecordsNotices) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  NoticeDaemon daemon;
  daemon.start(bus.address());
  ASSERT_TRUE(daemon.ready());
  ASSERT_TRUE(notify(bus.address(), "标题", "正文"));
  EXPECT_EQ(daemon.take(), (std::vector<Notice>{{"test", "标题", "正文"}}));
  EXPECT_TRUE(daemon.seen().empty());
  ends_within(30s, "the stop", [&] { daemon.stop(); });
  EXPECT_FALSE(daemon.ready());
}

// A stop right after the start ends the daemon, whether or not its loop has
// begun to wait; so it does when there was no bus to reach.
TEST(NoticeDaemon, AStopAtOnceAfterTheStartEndsIt) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  ends_within(100s, "300 starts and stops", [&] {
    for (int round = 0; round < 300; ++round) {
      NoticeDaemon daemon;
      daemon.start(round % 3 == 2 ? "unix:path=/nonexistent/bus" : bus.address());
      daemon.stop();
    }
  });
  // The daemon still works after all that.
  ASSERT_TRUE(name_freed(bus.address()));
  NoticeDaemon daemon;
  daemon.start(bus.address());
  EXPECT_TRUE(daemon.ready());
  ASSERT_TRUE(notify(bus.address(), "a", "b"));
  EXPECT_EQ(daemon.seen().size(), 1u);
}

// A daemon left running is ended by its destructor, as after a failed
// assertion.
TEST(NoticeDaemon, OneLeftRunningEndsWithItsOwner) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  ends_within(30s, "the destructor", [&] {
    NoticeDaemon daemon;
    daemon.start(bus.address());
  });
}

}  // namespace
}  // namespace vorlent::testing
