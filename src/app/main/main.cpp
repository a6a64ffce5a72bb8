// The program's entry. libvlc 3 needs Xlib thread support before any other
// X call; a peer closing a socket must not kill the process.
#include <X11/Xlib.h>

#include <csignal>

#include "app/fast_exit.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  XInitThreads();
  std::signal(SIGPIPE, SIG_IGN);
  // Before the first thread: the environment is changed here and never again.
  vorlent::app::prepare_start_environment();
  int status = vorlent::app::run_main_app(argc, argv);
  // Detached threads never race static destructors.
  vorlent::app::end_process(status);
}
