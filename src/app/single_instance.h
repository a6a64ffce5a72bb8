#pragma once
// One running copy of the program per machine. The first instance listens on
// a loopback port; a later start asks it to show its window and ends.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class wxTopLevelWindow;

namespace vorlent::app {

inline constexpr int SINGLE_INSTANCE_PORT = 51234;
inline constexpr std::string_view SHOW_WINDOW_COMMAND = "SHOW_WINDOW";
inline constexpr std::string_view SHOW_WINDOW_REPLY = "OK";

// The listener with its loop: one thread for the listener and every
// connection, with a fixed number of connections waiting at once. A
// connection carries one request, read once; only the exact command is
// answered.
class InstanceServer {
 public:
  // on_show runs on the server's thread for every exact request.
  explicit InstanceServer(std::function<void()> on_show);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Binds 127.0.0.1 only; port 0 picks a free one. False when it cannot listen.
  bool start(int port);
  // Closes the listener and every waiting connection, after the request in
  // progress.
  void stop();
  int port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Start-up probe: true when this is the first instance (the listener is now
// open, or could not be opened); false when another instance runs and has
// been asked to show its window.
bool check_single_instance_and_activate();
// The window a request shows (GUI thread). Held as a weak reference: a
// request arriving after the window is gone does nothing. nullptr forgets it.
void set_main_window(wxTopLevelWindow* window);
bool start_instance_server();
// True when the running instance answered "OK".
bool send_show_command();
void stop_instance_server();

// The same on an explicit port (tests).
bool send_show_command(int port);

// Shows, restores, raises and then focuses the registered window. GUI thread.
void _show_main_window();

// The guard's port: the host override's, else SINGLE_INSTANCE_PORT.
int single_instance_port();

}  // namespace vorlent::app
