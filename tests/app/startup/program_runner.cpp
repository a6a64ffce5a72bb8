/*
 * Runs the program as a child process with a rebuilt environment and a home of its own, its output
 * going to files. The constructor prepares all this and starts the child; `wait_exit` polls for
 * its end and keeps the result in `status_`. `send_signal` and the destructor consult that field,
 * so they leave a reaped process id alone. The output readers work during the run and after it.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace vorlent::testing {

ProgramRun::ProgramRun(const std::string& override_file, const RunEnvironment& environment,
                       const PrepareHome& prepare) {
  output_file_ = (folder_ / "run.out").string();
  error_file_ = (folder_ / "run.err").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("VORLENT_SERVICE_OVERRIDE=", 0) == 0) continue;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("APPDATA=", 0) == 0 ||
        entry.rfind("XDG_DATA_HOME=", 0) == 0)
      continue;
    // Compares the name before the equals sign, so "DISPLAY=:1" is looked up as "DISPLAY". An
    // inherited entry is dropped even when its new value is nullopt; the loop below adds back only
    // those with a value, which is how a variable is removed.
    if (environment.count(entry.substr(0, entry.find('=')))) continue;
    env_text.push_back(entry);
  }
  for (const auto& [name, value] : environment)
    if (value) env_text.push_back(name + "=" + *value);
  env_text.push_back("VORLENT_SERVICE_OVERRIDE=" + override_file);
  // Settings, saved logins and keys of a run go to a folder of its own.
  home_ = (folder_ / "home").string();
  std::filesystem::create_directories(home_);
  // Runs while the home exists but the program does not, so the program finds these files from its
  // first read.
  if (prepare) prepare(home_);
  env_text.push_back("HOME=" + home_);
  env_text.push_back("XDG_DATA_HOME=" + home_ + "/.local/share");
  ChildOptions options;
  options.environment = std::move(env_text);
  options.output_file = output_file_;
  options.error_file = error_file_;
  const std::string program = VORLENT_PROGRAM;
  // Ended with the test process, however that ends.
  int rc = start_tied_child({program}, options, pid_);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ProgramRun::~ProgramRun() {
  // An empty status means the child was not reaped yet; waiting after the kill leaves no zombie.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

std::optional<int> ProgramRun::wait_exit(double seconds) {
  if (status_) return status_;
  // The condition is tried before the time is checked, so even zero seconds polls once.
  eventually(
      [&] {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        // The child can be reaped only once, so the result is kept: exit(1) gives 1, death by
        // SIGKILL gives -1.
        if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_.has_value();
      },
      seconds);
  return status_;
}

void ProgramRun::send_signal(int sig) const {
  if (!status_) ::kill(pid_, sig);
}

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string ProgramRun::output() const { return file_text(output_file_) + file_text(error_file_); }

std::string ProgramRun::error_output() const { return file_text(error_file_); }

bool ProgramRun::output_has(const std::string& text) const {
  return output().find(text) != std::string::npos;
}

}  // namespace vorlent::testing
