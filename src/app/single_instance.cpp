#include "app/single_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/tcp_connect.h"
#include "common/log.h"
#include "service/network_config.h"

namespace vorlent::app {

namespace {
constexpr double kProbeTimeout = 0.5;
constexpr double kRequestTimeout = 2.0;
constexpr size_t kReadLimit = 1024;
// A peer that connects and says nothing must not hold its thread for ever.
constexpr double kServeTimeout = 2.0;
}  // namespace

struct InstanceServer::State {
  std::function<void()> on_show;
  std::mutex mutex;
  std::condition_variable idle;
  int listen_fd = -1;
  int port = 0;
  int active = 0;  // connections being served
  bool stopping = false;
  std::thread accept_thread;

  void serve(Socket conn) {
    conn.set_timeouts(kServeTimeout);
    std::string request = conn.receive_once(kReadLimit);
    if (request == SHOW_WINDOW_COMMAND) {
      if (on_show) on_show();
      if (!conn.send_all(SHOW_WINDOW_REPLY))
        log_warning("single instance: the reply could not be sent");
    } else if (!request.empty()) {
      log_warning("single instance: unknown request of " + std::to_string(request.size()) +
                  " bytes ignored");
    }
  }

  void accept_loop(int fd) {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        std::lock_guard lock(mutex);
        if (!stopping) log_error(std::string("single instance: accept failed: ") + std::strerror(errno));
        return;
      }
      {
        std::lock_guard lock(mutex);
        if (stopping) {
          ::close(c);
          return;
        }
        ++active;
      }
      // The thread keeps the state alive; stop() waits for it.
      auto self = shared_from_state();
      std::thread([self, c] {
        try {
          self->serve(Socket(c));
        } catch (const std::exception& e) {
          log_warning(std::string("single instance: connection dropped: ") + e.what());
        }
        std::lock_guard lock(self->mutex);
        --self->active;
        self->idle.notify_all();
      }).detach();
    }
  }

  std::weak_ptr<State> weak_self;
  std::shared_ptr<State> shared_from_state() { return weak_self.lock(); }
};

InstanceServer::InstanceServer(std::function<void()> on_show)
    : state_(std::make_shared<State>()) {
  state_->on_show = std::move(on_show);
  state_->weak_self = state_;
}

InstanceServer::~InstanceServer() { stop(); }

bool InstanceServer::start(int port) {
  if (state_->listen_fd >= 0) return true;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 5) != 0) {
    log_warning(std::string("single instance: cannot listen: ") + std::strerror(errno));
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  state_->listen_fd = fd;
  state_->port = ntohs(addr.sin_port);
  state_->stopping = false;
  auto state = state_;
  state_->accept_thread = std::thread([state, fd] { state->accept_loop(fd); });
  return true;
}

void InstanceServer::stop() {
  if (state_->listen_fd < 0) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  ::shutdown(state_->listen_fd, SHUT_RDWR);
  if (state_->accept_thread.joinable()) state_->accept_thread.join();
  ::close(state_->listen_fd);
  state_->listen_fd = -1;
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->active == 0; });
}

int InstanceServer::port() const { return state_->port; }

// ---------------------------------------------------------------------------
// Module state. The window itself is touched on the GUI thread only; the
// connection threads see just whether one is registered.

namespace {

std::mutex g_server_mutex;
std::unique_ptr<InstanceServer> g_server;

std::mutex g_post_mutex;  // orders registration against queueing
bool g_window_registered = false;

wxWeakRef<wxTopLevelWindow>& registered_window() {
  static wxWeakRef<wxTopLevelWindow> window;
  return window;
}

// The registered window while it lives and is not on its way out.
wxTopLevelWindow* live_window() {
  wxTopLevelWindow* w = registered_window().get();
  if (!w || w->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(w)))
    return nullptr;
  return w;
}

void queue_activation() {
  std::lock_guard lock(g_post_mutex);
  if (!g_window_registered || !wxTheApp) return;
  wxTheApp->CallAfter([] { _show_main_window(); });
}

}  // namespace

int single_instance_port() {
  static const int port = service::NetworkConfig::from_environment()->single_instance_port;
  return port;
}

void set_main_window(wxTopLevelWindow* window) {
  registered_window() = window;
  std::lock_guard lock(g_post_mutex);
  g_window_registered = window != nullptr;
}

bool start_instance_server() {
  std::lock_guard lock(g_server_mutex);
  if (g_server) return true;
  auto server = std::make_unique<InstanceServer>(queue_activation);
  if (!server->start(single_instance_port())) return false;
  log_info("single instance: listening on 127.0.0.1:" + std::to_string(server->port()));
  g_server = std::move(server);
  return true;
}

void stop_instance_server() {
  std::unique_ptr<InstanceServer> server;
  {
    std::lock_guard lock(g_server_mutex);
    server = std::move(g_server);
  }
  if (server) server->stop();
}

bool send_show_command(int port) {
  try {
    Socket s;
    ConnectResult r = tcp_connect("127.0.0.1", port, kRequestTimeout, &s);
    if (r != ConnectResult::Connected) {
      log_warning(std::string("single instance: cannot reach the running instance: ") +
                  connect_result_text(r));
      return false;
    }
    s.set_timeouts(kRequestTimeout);
    if (!s.send_all(SHOW_WINDOW_COMMAND)) return false;
    std::string reply = s.receive_once(kReadLimit);
    return reply == SHOW_WINDOW_REPLY;
  } catch (const std::exception& e) {
    log_warning(std::string("single instance: request failed: ") + e.what());
    return false;
  }
}

bool send_show_command() { return send_show_command(single_instance_port()); }

bool check_single_instance_and_activate() {
  try {
    int port = single_instance_port();
    ConnectResult r = tcp_connect("127.0.0.1", port, kProbeTimeout);
    if (r == ConnectResult::Connected) {
      bool ok = send_show_command(port);
      log_info(ok ? "single instance: the running instance shows its window"
                  : "single instance: the running instance did not answer");
      return false;
    }
    if (r == ConnectResult::Refused || r == ConnectResult::TimedOut) {
      if (!start_instance_server()) log_warning("single instance: running without the guard");
      return true;
    }
    log_warning(std::string("single instance: probe failed (") + connect_result_text(r) +
                "); running without the guard");
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("single instance: probe failed: ") + e.what());
    return true;
  }
}

void _show_main_window() {
  try {
    wxTopLevelWindow* window = live_window();
    if (!window) return;
    if (!window->IsShown()) window->Show();
    if (window->IsIconized()) window->Iconize(false);
    window->Raise();
    static wxTimer* focus_timer = nullptr;
    if (!focus_timer) {
      focus_timer = new wxTimer();
      focus_timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (wxTopLevelWindow* w = live_window()) w->SetFocus();
      });
    }
    focus_timer->StartOnce(100);
  } catch (const std::exception& e) {
    log_warning(std::string("single instance: showing the window failed: ") + e.what());
  }
}

}  // namespace vorlent::app
