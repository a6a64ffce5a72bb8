// The desktop notice as a notification server on the test's own session bus
// receives it (the program runs under dbus-run-session): texts from other
// users arrive escaped, and without a server the call returns quietly.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "social/ui/social_window.h"
#include "support/notifications_interface.h"

namespace vorlent::testing {
namespace {

// Owns org.freedesktop.Notifications on its own thread and records Notify.
class RecordingServer {
 public:
  // Returns only once the name is owned or the attempt has failed, so a test can check owned()
  // right away and send without a race.
  RecordingServer() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return owned_ || failed_; });
  }
  // The loop may be quit from another thread. The join then waits until run() has released its
  // objects, which use this server until the end.
  ~RecordingServer() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  std::vector<std::pair<std::string, std::string>> notes() {
    std::lock_guard lock(mu_);
    return notes_;
  }

 private:
  // The thread gets a main context of its own, so calls are answered here even while the test's
  // thread is blocked in its own call to the server.
  void run() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    loop_ = g_main_loop_new(ctx, FALSE);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A separate connection instead of the shared session one, so the server appears on the bus as
    // a client apart from the program under test.
    GDBusConnection* conn =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    if (!conn) {
      if (error) g_error_free(error);
      std::lock_guard lock(mu_);
      failed_ = true;
      cv_.notify_all();
      return;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&RecordingServer::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // The object is registered before the name is requested, so a call that arrives as soon as the
    // name is owned already finds it.
    g_bus_own_name_on_connection(
        conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* s = static_cast<RecordingServer*>(self);
          std::lock_guard lock(s->mu_);
          s->owned_ = true;
          s->cv_.notify_all();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* s = static_cast<RecordingServer*>(self);
          std::lock_guard lock(s->mu_);
          s->failed_ = true;
          s->cv_.notify_all();
        },
        this, nullptr);
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    g_object_unref(conn);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  // Runs on the server's thread. Every branch returns a value, because a caller that waits for a
  // reply would otherwise be stuck until its timeout.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* s = static_cast<RecordingServer*>(self);
    std::string name = method;
    if (name == "Notify") {
      const gchar *summary = nullptr, *body = nullptr;
      // Arguments 3 and 4 of Notify are the summary and the body. "&s" only borrows the text from
      // params, so it is copied into notes_ before the call ends.
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      {
        std::lock_guard lock(s->mu_);
        s->notes_.emplace_back(summary, body);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      // Announcing body-markup means that the body is read as markup, which is why plain text has
      // to arrive escaped.
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "rec", "test", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool owned_ = false, failed_ = false;
  std::vector<std::pair<std::string, std::string>> notes_;
};

using NotificationBus = SocialWindow;

// Runs first: nobody owns the notification name yet.
TEST_F(NotificationBus, WithoutAServerTheCallReturnsWithADiagnostic) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  open(false);
  ::testing::internal::CaptureStdout();
  // With no owner for the name the call fails, and it must end in a line on standard output rather
  // than an exception or a hang.
  shell()._show_notification("私信 - 某人", "你好");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("显示通知失败: "), std::string::npos) << out;
}

TEST_F(NotificationBus, NamesAndTextsArriveEscaped) {
  RecordingServer server;
  ASSERT_TRUE(server.owned());
  open(false);
  shell()._show_notification("私信 - <b>&\"'", "<i>hi</i> & bye");
  // The note is recorded on the server's thread, so the test polls for it; notes() hands out a
  // copy made under the lock.
  ASSERT_TRUE(pump_until([&] { return !server.notes().empty(); }, 5000));
  auto note = server.notes()[0];
  // Covers all five special characters of XML. Each is escaped exactly once: escaping twice would
  // turn &lt; into &amp;lt;.
  EXPECT_EQ(note.first, "私信 - &lt;b&gt;&amp;&quot;&apos;");
  EXPECT_EQ(note.second, "&lt;i&gt;hi&lt;/i&gt; &amp; bye");
}

}  // namespace
}  // namespace vorlent::testing
