#pragma once
// A stand-in speech-dispatcher on a unix socket of its own, beside the real
// one of the Orca session (with_orca): it answers the program's commands as
// the daemon does, records each text, tells each text's begin and its end
// after a voice's time, and can misbehave as a daemon may:
//
//   never_answer     accepts connections, reads, and never answers anything
//                    (a daemon that hangs, or one stopped with SIGSTOP);
//   never_tell_end   answers, and never tells a text's begin or end;
//   drop_connection  answers until a text comes, then closes the connection;
//   refuse_texts     answers every command but refuses each text;
//   refuse_first_connection  refuses (501) every text on the first connection
//                    (as speech-dispatcher does on a connection once it took a
//                    text that was not UTF-8), and answers on later ones;
//   refuse_first_two_connections  the same on the first two connections;
//   refuse_cut_all   answers, but refuses "CANCEL all";
//   busy             takes no connection for its first second (its backlog
//                    full, so that a connect is refused at once with EAGAIN),
//                    then answers.
//
// It takes the voice settings a client may set (language, rate, pitch,
// volume, output module, synthesis voice) as the daemon does, and records
// with each text those of its connection; refuse_setting() makes it refuse
// some as the daemon refuses what it does not take.
//
// Point the program at it with SPEECHD_ADDRESS=address(), set before the
// first thread starts (or handed to a child process). Its folder and socket
// go with the object.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace vorlent::testing {

class SsipStandIn {
 public:
  enum class Mode {
    answer,
    never_answer,
    never_tell_end,
    drop_connection,
    refuse_texts,
    refuse_first_connection,
    refuse_first_two_connections,
    refuse_cut_all,
    busy
  };

  // `ms_per_char`: how long a text "takes" (0: it ends at once).
  explicit SsipStandIn(Mode mode = Mode::answer, int ms_per_char = 0);
  ~SsipStandIn();
  SsipStandIn(const SsipStandIn&) = delete;
  SsipStandIn& operator=(const SsipStandIn&) = delete;

  std::string address() const { return "unix_socket:" + path_; }
  const std::string& path() const { return path_; }

  void set_mode(Mode mode);
  // Closes every connection and the socket (the daemon ends), and listens
  // again at the same place (it is started anew).
  void stop();
  void start();

  // Refuses from now on every command that begins with `command_start`
  // ("SET self OUTPUT_MODULE").
  void refuse_setting(const std::string& command_start);

  struct Said {
    std::string text;
    std::string priority;
    bool cancelled = false;  // cut before its end
    // The settings of its connection ("LANGUAGE" -> "zh"), as last set.
    std::map<std::string, std::string> settings;
    int connection = 0;  // which connection, counted from 1
  };
  std::vector<Said> said() const;
  std::vector<std::string> texts() const;
  std::vector<std::string> commands() const;
  // For each text refused (refuse_first_connection, refuse_first_two_connections),
  // its connection's number.
  std::vector<int> refused() const;
  int connections() const;
  // Waits until `n` texts came (bounded).
  bool wait_texts(std::size_t n, int timeout_ms = 10000) const;
  bool wait_connections(int n, int timeout_ms = 10000) const;

 private:
  struct State;
  void run();

  TempFolder folder_;
  std::string path_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vorlent::testing
