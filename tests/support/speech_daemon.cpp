/*
 * Runs a private speech-dispatcher as a child process and reads back what its output module
 * recorded. The constructor writes the configuration and an empty record into the temporary
 * folder; start() launches the daemon on them and polls for its socket, and stop() kills and reaps
 * it, so one object can go through several runs. heard() parses the record file afresh at each
 * call, and wait_heard() polls it, so neither needs a connection to the daemon.
 */
#include "support/speech_daemon.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace vorlent::testing {

namespace {

void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

SpeechDaemon::SpeechDaemon()
    : folder_("speechd"), socket_((folder_ / "speechd.sock").string()), record_((folder_ / "heard.jsonl").string()) {
  std::filesystem::create_directories(folder_ / "conf" / "modules");
  std::filesystem::create_directories(folder_ / "log");
  write_text(folder_ / "conf" / "modules" / "program.conf",
             "Speaker program\nRecord " + record_ + "\nMsPerChar 20\nMinMs 200\n");
  // Nothing but what a test needs: the stock defaults stay.
  write_text(folder_ / "conf" / "speechd.conf",
             "LogLevel 2\nLogDir \"" + (folder_ / "log").string() + "\"\n" +
                 "AddModule \"program\" \"" VORLENT_SPEECH_RECORDER "\" \"" +
                 (folder_ / "conf" / "modules" / "program.conf").string() + "\"\nDefaultModule program\n");
  write_text(record_, "");
}

SpeechDaemon::~SpeechDaemon() { stop(); }

bool SpeechDaemon::start() {
  // A second start() replaces a running daemon. A killed daemon leaves its socket file behind, and
  // the wait below takes the file's existence as the sign of readiness, so a stale one would end
  // the wait at once.
  stop();
  ::unlink(socket_.c_str());
  ::unlink((folder_ / "pid").c_str());
  ChildOptions options;
  options.output_file = (folder_ / "out.log").string();
  const std::vector<std::string> argv{"/usr/bin/speech-dispatcher", "-s", "-t", "0", "-C", (folder_ / "conf").string(),
                                      "-c", "unix_socket", "-S", socket_, "-P", (folder_ / "pid").string()};
  if (start_tied_child(argv, options, pid_) != 0) {
    pid_ = -1;
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(socket_)) return true;
    // An early exit ends the wait before the 20 seconds are over. pid_ stays set after a failed
    // wait, so the next stop() still deals with the child.
    if (process_ended(pid_)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void SpeechDaemon::stop() {
  if (pid_ <= 0) return;
  // Its output modules end as their input closes.
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Forgotten once reaped, so that a later stop(), such as the destructor's, cannot signal another
  // process that was given the same number.
  pid_ = -1;
}

std::string SpeechDaemon::log() const { return read_text(folder_ / "out.log"); }

std::vector<std::string> SpeechDaemon::heard() const {
  std::vector<std::string> out;
  std::istringstream lines(read_text(record_));
  for (std::string line; std::getline(lines, line);) {
    // A line caught half written gives a discarded value instead of an exception; it is no object,
    // so it is skipped and read whole at a later call.
    auto e = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (e.is_object() && e.value("ev", "") == "end") out.push_back(e.value("text", ""));
  }
  return out;
}

bool SpeechDaemon::wait_heard(const std::string& part, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (const auto& text : heard())
      if (text.find(part) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vorlent::testing
