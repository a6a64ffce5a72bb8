// Makes one test folder (TempFolder) in the temporary folder, writes its path
// on standard output and holds it until told to end by SIGTERM or SIGINT
// (the folder then goes with it) or killed (the folder stays, its lock free).
// The sweep's tests run it where their own process cannot be: in another
// PID namespace.
#include <signal.h>

#include <cstdio>

#include "support/temp_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s KIND\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const vorlent::testing::TempFolder folder(argv[1]);
  std::printf("%s\n", folder.path().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
