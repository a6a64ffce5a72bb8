// The program's entry. libvlc 3 needs Xlib thread support before any other
// X call and draws only into X11 windows; a peer closing a socket must not
// kill the process.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>

#include "app/fast_exit.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  XInitThreads();
  setenv("GDK_BACKEND", "x11", 1);
  std::signal(SIGPIPE, SIG_IGN);
  vorlent::app::setup_vlc_path();
  int status = vorlent::app::run_main_app(argc, argv);
  // Detached threads never race static destructors.
  vorlent::app::end_process(status);
}
