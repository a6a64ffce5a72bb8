#include "support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vorlent::testing {

bool end_with_parent(pid_t parent, int signal) noexcept {
  if (::prctl(PR_SET_PDEATHSIG, signal) != 0) return false;
  // A parent that ended before the request leaves no one to signal us.
  return ::getppid() == parent;
}

int start_tied_child(const std::vector<std::string>& argv, const ChildOptions& options, pid_t& pid) {
  if (argv.empty()) return EINVAL;
  // Everything the child uses is made here: between fork and exec only
  // async-signal-safe calls are allowed, the process having other threads.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<std::string> env = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> env_ptrs;
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  char** envp = options.environment ? env_ptrs.data() : environ;
  const char* output = options.output_file.empty() ? nullptr : options.output_file.c_str();
  const char* errors = options.error_file.empty() ? nullptr : options.error_file.c_str();

  // The child writes the errno of its failure here; a successful exec
  // closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    // Also when the parent is gone already: it reads nothing then.
    int error = end_with_parent(parent, options.death_signal) ? 0 : ESRCH;
    if (error == 0 && output) {
      const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) error = errno;
    }
    if (error == 0 && errors) {
      const int fd = ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) error = errno;
    }
    if (error == 0) {
      ::execve(arg_ptrs[0], arg_ptrs.data(), envp);
      error = errno;
    }
    ssize_t written = ::write(report[1], &error, sizeof error);
    (void)written;
    _exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(child, nullptr, 0);
    return error != 0 ? error : ECHILD;
  }
  pid = child;
  return 0;
}

std::optional<int> run_child(const std::vector<std::string>& argv, const ChildOptions& options,
                             double seconds) {
  pid_t pid = -1;
  if (start_tied_child(argv, options, pid) != 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

bool process_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses and may
  // hold any character.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace vorlent::testing
