#pragma once
// Starting other programs: always from an argument vector, never through a
// shell, so no argument is ever read as a command.
#include <optional>
#include <string>
#include <vector>

namespace vorlent::platform {

// Starts `argv[0]` with exactly these arguments, without a shell and
// without waiting for it. nullopt on success, else the reason.
std::optional<std::string> start_detached_process(const std::vector<std::string>& argv);

struct ProgramResult {
  // 0 when the program ran (exit_status is then valid), else the errno of
  // the failed start (ENOENT, EACCES, ...).
  int start_error = 0;
  int exit_status = -1;  // -1 when killed by a signal or not started
  bool timed_out = false;
  bool stopped = false;  // killed for the stop signal
  std::string output;  // standard output
  std::string errors;  // error output

  bool started() const { return start_error == 0; }
  bool succeeded() const { return started() && !timed_out && !stopped && exit_status == 0; }
};

// Runs `argv` and waits for it. argv[0] without a slash is looked up on
// PATH the way a command line does. Standard input is /dev/null; standard
// output and error are captured (each keeps at most its last `keep_bytes`).
// With limit_seconds > 0 the program and every process it started in its
// group are killed once the limit passes; the same once `stop_fd` (when not
// -1) becomes readable, so that nothing started outlives a caller that ends.
ProgramResult run_program(const std::vector<std::string>& argv, double limit_seconds = 0,
                          size_t keep_bytes = 1 << 20, int stop_fd = -1);

}  // namespace vorlent::platform
