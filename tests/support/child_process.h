#pragma once
// Child processes that end with the test that started them, however it ends
// (a failed assertion that aborts, a signal, ctest's time limit): the kernel
// sends them a signal when their parent goes. A child that outlived its test
// would keep ctest's output pipe open, and ctest would wait out its limit and
// report a time-out instead of the failure.
//
// The signal comes when the thread that started the child ends: start them
// from a thread that lives as long as they should (the test's main thread).
#include <sys/types.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace vorlent::testing {

struct ChildOptions {
  // "NAME=value" entries; this process's environment when unset.
  std::optional<std::vector<std::string>> environment;
  // Standard output and error go to this file (made 0600) when set; they
  // stay this process's otherwise.
  std::string output_file;
  // Standard error goes here instead (made 0600) when set.
  std::string error_file;
  // What the child receives when this process ends.
  int death_signal = SIGKILL;
};

// Starts the program argv[0] with `argv`, without a shell. 0 when it runs
// (`pid` is set); else the errno of what failed (fork, the output file, exec).
int start_tied_child(const std::vector<std::string>& argv, const ChildOptions& options, pid_t& pid);

// Runs the program to its end, as start_tied_child starts it: its exit
// status (-1 when a signal ended it), or no value when it could not start or
// still ran after `seconds` (it is killed then).
std::optional<int> run_child(const std::vector<std::string>& argv, const ChildOptions& options,
                             double seconds);

// For a forked child before it execs: asks for `signal` when `parent` ends.
// False when the parent has ended already, before the request could take
// effect: the child should end at once. Async-signal-safe.
bool end_with_parent(pid_t parent, int signal) noexcept;

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool process_ended(pid_t pid);

}  // namespace vorlent::testing
