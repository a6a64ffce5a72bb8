#include "platform/player_locator.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vorlent::platform {

std::vector<std::filesystem::path> PlayerLocator::registered_potplayer() { return {}; }

std::vector<std::filesystem::path> PlayerLocator::standard_potplayer_paths() { return {}; }

std::optional<std::string> start_detached_process(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::string("no executable");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn: the arguments reach the program as they are, no shell
  // ever reads them.
  int rc = posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::string(std::strerror(rc));
  // Reaped in the background so that a finished player leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace vorlent::platform
