/*
 * Starts programs through posix_spawn, either left to run by themselves or captured to their end.
 * Both ways share one spawn helper, which turns the argument strings into the array the system
 * wants. A detached program gets a background thread that collects its exit status. A captured one
 * is read through two pipes until both close, then waited for; a time limit or the stop descriptor
 * can end either phase, and its whole process group is then killed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vorlent::platform {

namespace {

// Pairs the init and destroy calls of both spawn objects, so that every return path frees them.
// Copying is ruled out because two owners would destroy the same objects twice.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// posix_spawn: the arguments reach the program as they are, no shell ever
// reads them. A name without a slash is searched on PATH. Returns the errno
// of a failed start (glibc reports a failed exec here), 0 on success.
int spawn(const std::vector<std::string>& argv, bool search_path, SpawnSetup* setup, pid_t* pid) {
  // Guards the uses of argv[0] below; the caller sees the same error as for a missing file.
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
  // returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const posix_spawn_file_actions_t* actions = setup ? &setup->actions : nullptr;
  const posix_spawnattr_t* attr = setup ? &setup->attr : nullptr;
  bool search = search_path && argv[0].find('/') == std::string::npos;
  return search ? posix_spawnp(pid, argv[0].c_str(), actions, attr, args.data(), environ)
                : posix_spawn(pid, argv[0].c_str(), actions, attr, args.data(), environ);
}

// Drops the oldest bytes: with 10 in the buffer and 4 to keep, the first 6 go.
void keep_tail(std::string& buffer, size_t keep) {
  if (buffer.size() > keep) buffer.erase(0, buffer.size() - keep);
}

}  // namespace

std::optional<std::string> start_detached_process(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::string("no executable");
  pid_t pid = 0;
  // Started as the path given, never searched on PATH.
  int rc = spawn(argv, false, nullptr, &pid);
  if (rc != 0) return std::string(std::strerror(rc));
  // Reaped in the background so that a finished player leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

ProgramResult run_program(const std::vector<std::string>& argv, double limit_seconds,
                          size_t keep_bytes, int stop_fd) {
  ProgramResult result;
  // Set to -1 so that the clean-up closes just what was opened, should the second pipe fail after
  // the first.
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, whose copies of
  // a write end would hold the pipe open. The copies made by dup2 below do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    // Saved before the closes, which may change errno.
    result.start_error = errno;
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return result;
  }
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
  // Its own process group, so that a limit kills what it started too; the
  // signals this program ignores (SIGPIPE) are back to their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // Group 0 means a new group numbered like the child's own pid, which the kill of -pid further
  // down relies on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // The write ends are closed here right after the start: reading reaches the end only when no
  // process holds one any more.
  int rc = spawn(argv, true, &setup, &pid);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    result.start_error = rc;
    return result;
  }

  using Clock = std::chrono::steady_clock;
  bool limited = limit_seconds > 0;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(limited ? limit_seconds : 0));
  // Time for poll: -1 waits without end when there is no limit, 0 means the limit has passed. Part
  // milliseconds are cut, so 0.4 ms left counts as passed.
  auto remaining_ms = [&]() -> int {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };

  // The two pipes, and the stop signal (a negative descriptor is skipped).
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {stop_fd, POLLIN, 0}};
  auto stop_signalled = [&] {
    if (stop_fd < 0) return false;
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  };
  std::string* sinks[2] = {&result.output, &result.errors};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    int wait = remaining_ms();
    if (limited && wait == 0) {
      result.timed_out = true;
      break;
    }
    int n = ::poll(fds, 3, wait);
    if (n < 0) {
      // The wait is worked out again from the fixed deadline, so signals do not stretch the limit.
      if (errno == EINTR) continue;
      break;
    }
    // The descriptor is only watched, not read, so it stays readable for the caller.
    if (fds[2].revents & POLLIN) {
      result.stopped = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0
      // and closes it below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(chunk, static_cast<size_t>(got));
      // Trimming only past twice the size spares a move of the buffer on each read: with 1 MiB to
      // keep, it is cut after growing beyond 2 MiB.
      if (sinks[i]->size() > 2 * keep_bytes) keep_tail(*sinks[i], keep_bytes);
    }
  }
  for (int i = 0; i < 2; ++i)
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  keep_tail(result.output, keep_bytes);
  keep_tail(result.errors, keep_bytes);

  int status = 0;
  bool reaped = false;
  // A program can close its outputs and run on, so the limit and the stop signal count here too.
  // Without either, waitpid may simply block.
  const bool watched = limited || stop_fd >= 0;
  while (!result.timed_out && !result.stopped) {
    pid_t w = waitpid(pid, &status, watched ? WNOHANG : 0);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (limited && remaining_ms() == 0) {
        result.timed_out = true;
        break;
      }
      if (stop_signalled()) {
        result.stopped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The child has not been reaped on this path, so its pid cannot have passed to another process.
  // Output read so far stays in the result.
  if (result.timed_out || result.stopped) {
    ::kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = -1;
    return result;
  }
  result.exit_status = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace vorlent::platform
