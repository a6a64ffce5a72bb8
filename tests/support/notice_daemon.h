#pragma once
// A notification daemon for the tests: org.freedesktop.Notifications on the
// session bus of DBUS_SESSION_BUS_ADDRESS (or one named), on a thread of its
// own, recording each notice it is given.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/gui_keys.h"
#include "support/notifications_interface.h"

namespace vorlent::testing {

// The application name is the toolkit's (the program's own name), so only
// the title and the text are compared.
struct Notice {
  std::string app, summary, body;
  bool operator==(const Notice& o) const { return summary == o.summary && body == o.body; }
};
inline void PrintTo(const Notice& n, std::ostream* os) { *os << "[" << n.app << "] " << n.summary << ": " << n.body; }

class NoticeDaemon {
 public:
  NoticeDaemon() = default;
  NoticeDaemon(const NoticeDaemon&) = delete;
  NoticeDaemon& operator=(const NoticeDaemon&) = delete;
  ~NoticeDaemon() { stop(); }

  // Starts the daemon on the bus at `address` (DBUS_SESSION_BUS_ADDRESS when
  // empty) and waits, within a bound, until it has asked for its name.
  void start(const std::string& address = {}) {
    if (thread_.joinable()) return;
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    address_ = !address.empty() ? address : session ? session : "";
    context_ = g_main_context_new();
    cancel_ = g_cancellable_new();
    stopping_ = false;
    started_ = false;
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(m_);
    started_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; });
  }
  // Ends the daemon however far it has come: its loop looks at `stopping_`
  // before each wait, and a wake-up sent before a wait begins ends that wait.
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    g_cancellable_cancel(cancel_);
    g_main_context_wakeup(context_);
    thread_.join();
    g_clear_object(&cancel_);
    g_main_context_unref(context_);
    context_ = nullptr;
    owned_ = false;
  }
  bool ready() const { return owned_.load(); }
  std::vector<Notice> take() {
    std::lock_guard lock(m_);
    auto out = std::move(notices_);
    notices_.clear();
    return out;
  }
  std::vector<Notice> seen() {
    std::lock_guard lock(m_);
    return notices_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer self_ptr) {
    auto* self = static_cast<NoticeDaemon*>(self_ptr);
    std::string name = method;
    if (name == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      g_variant_get_child(params, 0, "&s", &app);
      g_variant_get_child(params, 1, "u", &replaces);
      g_variant_get_child(params, 2, "&s", &icon);
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      {
        std::lock_guard lock(self->m_);
        self->notices_.push_back({app, summary, body});
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", ++self->next_id_));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "test", "vorlent", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  void run() {
    g_main_context_push_thread_default(context_);
    GDBusConnection* c =
        address_.empty() ? nullptr
                         : g_dbus_connection_new_for_address_sync(
                               address_.c_str(),
                               static_cast<GDBusConnectionFlags>(
                                   G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                               nullptr, cancel_, nullptr);
    if (c) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 2000, cancel_, nullptr);
      if (r) {
        guint32 answer = 0;
        g_variant_get(r, "(u)", &answer);
        owned_ = answer == 1;
        g_variant_unref(r);
      }
      g_dbus_node_info_unref(info);
    }
    {
      std::lock_guard lock(m_);
      started_ = true;
    }
    started_cv_.notify_all();
    while (!stopping_) g_main_context_iteration(context_, TRUE);
    if (c) {
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_main_context_pop_thread_default(context_);
  }

  std::string address_;
  GMainContext* context_ = nullptr;
  GCancellable* cancel_ = nullptr;  // ends a connection or call under way at stop()
  std::thread thread_;
  std::atomic<bool> stopping_{false}, owned_{false};
  std::mutex m_;
  std::condition_variable started_cv_;
  bool started_ = false;  // under m_
  std::vector<Notice> notices_;
  guint32 next_id_ = 0;
};

}  // namespace vorlent::testing
