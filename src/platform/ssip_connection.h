#pragma once
// One connection to speech-dispatcher in which no call waits longer than it
// is told: a daemon that accepts and never answers, or stops answering, costs
// a bounded wait and a closed connection, never a thread for good.
// libspeechd's own calls wait without end, so the protocol is spoken here;
// libspeechd still tells where the daemon is (SPEECHD_ADDRESS or the
// user's default socket). One thread uses a connection at a time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_schedule.h"
#include "platform/ssip.h"

namespace vorlent::platform {

struct SpeechAddress {
  std::string unix_socket;  // a path, or empty for the network form below
  std::string host;         // a numeric address or "localhost"
  int port = 0;
  // The address is the user's default, not one named by SPEECHD_ADDRESS.
  bool is_default = false;

  std::string describe() const;
};

// Where the daemon listens, as libspeechd reads it from the environment.
std::optional<SpeechAddress> default_speech_address(std::string* error);
// "unix_socket:PATH" or "inet_socket:HOST:PORT", as SPEECHD_ADDRESS has it.
std::optional<SpeechAddress> parse_speech_address(const std::string& text);

class SsipConnection {
 public:
  using Clock = std::chrono::steady_clock;

  SsipConnection() = default;
  ~SsipConnection();
  SsipConnection(const SsipConnection&) = delete;
  SsipConnection& operator=(const SsipConnection&) = delete;

  // Connects and introduces the program, with begin, end and cancel told.
  bool open(const SpeechAddress& address, Clock::duration bound, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  // A descriptor whose readiness ends every wait at once (the program ends).
  void set_stop_signal(int fd) { stop_fd_ = fd; }
  int fd() const { return fd_; }

  // Queues `text`; `id` gets the daemon's id for it. A daemon that answers
  // with a refusal leaves the connection open and `refused` set.
  bool speak(const std::string& text, SpeechPriority priority, Clock::duration bound,
             std::uint64_t* id, bool* refused, std::string* error);
  // Cuts the program's own speech, or everyone's. A daemon that answers
  // with a refusal leaves the connection open and `refused` set.
  bool cancel(bool everyone, Clock::duration bound, std::string* error, bool* refused = nullptr);
  // Sends each SET line; the lines the daemon refuses are added to
  // `refused` and the connection goes on. False when the connection failed.
  bool set_lines(const std::vector<std::string>& lines, Clock::duration bound, std::vector<std::string>* refused,
                 std::string* error);
  // Connects anew to the address last opened: a setting goes back to the
  // daemon's default only on a new connection.
  bool reopen(Clock::duration bound, std::string* error);
  // Counts the connections made: a new one has none of the settings sent
  // on the last.
  std::uint64_t session() const { return session_; }
  // The daemon takes a closed connection for a client that quit.
  void close();

  // What the daemon sent unasked, read without waiting. False once the
  // connection is gone or broke the protocol.
  bool read_events(std::vector<ssip::Event>* events, std::string* error);
  // Events came along with a reply and wait to be read.
  bool has_events() const { return !events_.empty() || reader_.has_reply(); }

 private:
  bool command(const std::string& line, Clock::time_point deadline, ssip::Reply* reply,
               std::string* error);
  bool write_all(const std::string& bytes, Clock::time_point deadline, std::string* error);
  bool wait_reply(Clock::time_point deadline, ssip::Reply* reply, std::string* error);
  // Reads once what is there (waiting at most until `deadline`); false on
  // end, error or timeout.
  bool read_some(Clock::time_point deadline, std::string* error);

  // Waits for `events` on the socket until the deadline or the stop signal.
  bool wait_for(short events, Clock::time_point deadline, std::string* error);

  int fd_ = -1;
  int stop_fd_ = -1;
  ssip::ReplyReader reader_;
  std::vector<ssip::Event> events_;  // read while a reply was awaited
  std::optional<SpeechPriority> priority_;
  SpeechAddress address_;
  std::uint64_t session_ = 0;
};

}  // namespace vorlent::platform
