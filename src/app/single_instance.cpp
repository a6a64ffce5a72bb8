/*
 * Lets one copy of the program run by way of a loopback port. A start probes the port: when
 * something accepts, it is sent the show command and the new process is told to end; when the
 * probe is refused or times out, this process starts the listener itself. One thread then polls
 * the listener and its connections, and an exact command makes it queue an activation to the GUI
 * event loop, where the window is shown, raised and focused. Until set_main_window has registered
 * a window, a request is still answered but shows nothing.
 */
#include "app/single_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/tcp_connect.h"
#include "common/log.h"
#include "service/network_config.h"

namespace vorlent::app {

namespace {
constexpr double kProbeTimeout = 0.5;
constexpr double kRequestTimeout = 2.0;
constexpr size_t kReadLimit = 1024;
// A peer that connects and says nothing must not hold its place for ever.
constexpr auto kServeTimeout = std::chrono::seconds(2);
// Connections waiting for their one request. Past this many the oldest is
// closed: a flood of silent peers costs neither threads nor memory, and a
// real request, which comes at once, is read before it could be pushed out.
constexpr size_t kMaxWaiting = 64;
constexpr int kBacklog = 64;

using SteadyClock = std::chrono::steady_clock;

struct Waiting {
  int fd;
  SteadyClock::time_point deadline;
};
}  // namespace

// One thread serves the listener and every connection through poll().
struct InstanceServer::State {
  std::function<void()> on_show;
  int listen_fd = -1;
  int wake_read = -1;   // stop() writes to wake_write
  int wake_write = -1;
  int port = 0;
  std::thread loop_thread;
  std::deque<Waiting> waiting;  // oldest first; loop thread only

  // Reads once and does not join pieces: a command arriving as "SHOW_" and "WINDOW" counts as
  // unknown. The caller closes fd.
  void answer(int fd) {
    char buf[kReadLimit];
    ssize_t n;
    do {
      n = ::recv(fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    std::string_view request(buf, static_cast<size_t>(n));
    if (request == SHOW_WINDOW_COMMAND) {
      try {
        // The callback runs before the reply, and one that throws is still followed by it: OK
        // means the request was taken, not that a window is visible.
        if (on_show) on_show();
      } catch (const std::exception& e) {
        log_warning(std::string("single instance: showing failed: ") + e.what());
      }
      // Without MSG_NOSIGNAL a peer that has already gone would raise SIGPIPE, which by default
      // ends the process.
      if (::send(fd, SHOW_WINDOW_REPLY.data(), SHOW_WINDOW_REPLY.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(SHOW_WINDOW_REPLY.size()))
        log_warning("single instance: the reply could not be sent");
    } else {
      log_warning("single instance: unknown request of " + std::to_string(request.size()) +
                  " bytes ignored");
    }
  }

  void close_oldest() {
    ::close(waiting.front().fd);
    waiting.pop_front();
  }

  // Takes every pending connection; false when the listener failed.
  bool accept_pending() {
    for (;;) {
      // The loop drains the backlog until EAGAIN, which needs the listener to be non-blocking;
      // otherwise this call would hold the thread and stop() would wait in join.
      int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) {
        if (waiting.size() >= kMaxWaiting) close_oldest();
        waiting.push_back({c, SteadyClock::now() + kServeTimeout});
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return true;
      if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
        close_oldest();  // out of descriptors: make room
        continue;
      }
      if (errno == EMFILE || errno == ENFILE) {
        // With no connection to give up, the listener stays readable and poll would return at
        // once; the pause keeps the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      }
      log_error(std::string("single instance: accept failed: ") + std::strerror(errno));
      return false;
    }
  }

  void loop() {
    std::vector<pollfd> fds;
    for (;;) {
      // Rebuilt each round in a fixed order: the wake pipe at 0, the listener at 1, and waiting[i]
      // at i + 2, as the checks below index it.
      fds.clear();
      fds.push_back({wake_read, POLLIN, 0});
      fds.push_back({listen_fd, POLLIN, 0});
      for (const auto& w : waiting) fds.push_back({w.fd, POLLIN, 0});
      int timeout_ms = -1;
      if (!waiting.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            waiting.front().deadline - SteadyClock::now());
        // Every connection gets the same allowance, so the front one expires first. The count is
        // cut to whole milliseconds, hence the extra one: 0.4 ms left gives 0 + 1, which waits
        // past the deadline.
        timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
      }
      int r = ::poll(fds.data(), fds.size(), timeout_ms);
      if (r < 0 && errno != EINTR) {
        log_error(std::string("single instance: poll failed: ") + std::strerror(errno));
        break;
      }
      if (r > 0 && fds[0].revents) break;  // stop()
      // Requests that came are read before new peers could push them out.
      const auto now = SteadyClock::now();
      std::deque<Waiting> kept;
      for (size_t i = 0; i < waiting.size(); ++i) {
        // After a timeout or an interrupted poll, revents is not consulted and only deadlines
        // count.
        const short ev = r > 0 ? fds[i + 2].revents : 0;
        if (ev & (POLLIN | POLLHUP | POLLERR)) {
          // Ready input goes before the deadline check, so a request that came late but is here is
          // still answered.
          answer(waiting[i].fd);
          ::close(waiting[i].fd);
        } else if (waiting[i].deadline <= now) {
          ::close(waiting[i].fd);
        } else {
          kept.push_back(waiting[i]);
        }
      }
      waiting.swap(kept);
      // Accepting changes waiting, so it must follow the walk above, whose indexes match the
      // polled set.
      if (r > 0 && fds[1].revents && !accept_pending()) break;
    }
    for (const auto& w : waiting) ::close(w.fd);
    waiting.clear();
  }
};

InstanceServer::InstanceServer(std::function<void()> on_show)
    : state_(std::make_shared<State>()) {
  state_->on_show = std::move(on_show);
}

InstanceServer::~InstanceServer() { stop(); }

bool InstanceServer::start(int port) {
  if (state_->listen_fd >= 0) return true;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Allows a restart to bind while old connections linger in TIME_WAIT; on Linux a live listener
  // on the port still makes bind fail, so the guard holds.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    log_warning(std::string("single instance: cannot listen: ") + std::strerror(errno));
    ::close(fd);
    return false;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  // With port 0 the kernel chose the number, so it is read back for port().
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Stored only once socket and pipe both exist: a false return leaves listen_fd at -1 and start
  // can be tried again. The fields are set before the thread, which reads them without a lock.
  state_->listen_fd = fd;
  state_->wake_read = wake[0];
  state_->wake_write = wake[1];
  state_->port = ntohs(addr.sin_port);
  auto state = state_;
  state_->loop_thread = std::thread([state] { state->loop(); });
  return true;
}

// Must not run on the server's own thread, from on_show for instance, since it joins that thread.
// The descriptors are closed after the join, because the loop still polls them until then.
void InstanceServer::stop() {
  if (state_->listen_fd < 0) return;
  char one = 1;
  while (::write(state_->wake_write, &one, 1) < 0 && errno == EINTR) {
  }
  // The loop finishes the request it is answering, then closes the rest.
  if (state_->loop_thread.joinable()) state_->loop_thread.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_read);
  ::close(state_->wake_write);
  state_->listen_fd = state_->wake_read = state_->wake_write = -1;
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
  // Destroying a top-level window is deferred in wx, so the weak reference can still point to one
  // that is closing.
  if (!w || w->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(w)))
    return nullptr;
  return w;
}

// Runs on the server's thread. The lock is held across CallAfter, so once set_main_window(nullptr)
// returns, no further activation can be queued.
void queue_activation() {
  std::lock_guard lock(g_post_mutex);
  if (!g_window_registered || !wxTheApp) return;
  wxTheApp->CallAfter([] { _show_main_window(); });
}

}  // namespace

int single_instance_port() {
  // Read once, at the first call; later calls return the same port.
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
  // The global is set only after a successful start, so a failed one leaves it empty for another
  // try.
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
    // Taken out under the lock but stopped outside it, as the join may have to wait for a request
    // in progress.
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
    // The earlier limit was for connecting; a port owner that accepts and stays silent must not
    // hold up this start either.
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
      // The probe carried no request, so the command goes over a second connection. The result
      // only changes the log: an accepting port ends this start even without an OK.
      bool ok = send_show_command(port);
      log_info(ok ? "single instance: the running instance shows its window"
                  : "single instance: the running instance did not answer");
      return false;
    }
    if (r == ConnectResult::Refused || r == ConnectResult::TimedOut) {
      // Failing to listen does not stop the program; it runs on, and later starts cannot find it
      // through this port.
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
    // Created once and kept for the life of the process. StartOnce restarts a running timer, so
    // requests in quick succession lead to one focus, 100 ms after the last.
    if (!focus_timer) {
      focus_timer = new wxTimer();
      focus_timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        // Looked up again, because the window may have gone during the delay.
        if (wxTopLevelWindow* w = live_window()) w->SetFocus();
      });
    }
    focus_timer->StartOnce(100);
  } catch (const std::exception& e) {
    log_warning(std::string("single instance: showing the window failed: ") + e.what());
  }
}

}  // namespace vorlent::app
