#pragma once
// The real speech-dispatcher, of a test's own: its own socket and
// configuration (speech-dispatcher's stock defaults), with the recording
// output module of the Orca session (speech_recorder_module.py) in place of
// a voice. It is started when the test says, so that a program can start
// before it; it ends, folder and all, with the object, and with the test
// process however that ends.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vorlent::testing {

class SpeechDaemon {
 public:
  SpeechDaemon();
  ~SpeechDaemon();
  SpeechDaemon(const SpeechDaemon&) = delete;
  SpeechDaemon& operator=(const SpeechDaemon&) = delete;

  // Where it listens (as SPEECHD_ADDRESS has it), started or not.
  std::string address() const { return "unix_socket:" + socket_; }
  // Starts it and waits until it listens (bounded); false when it did not,
  // with its own words in log().
  bool start();
  // Ends it at once, as a crash or a kill does.
  void stop();
  std::string log() const;

  // The texts spoken to their end, in order.
  std::vector<std::string> heard() const;
  // Waits until a text containing `part` was spoken to its end.
  bool wait_heard(const std::string& part, int timeout_ms = 20000) const;

 private:
  TempFolder folder_;
  std::string socket_;
  std::string record_;
  pid_t pid_ = -1;
};

}  // namespace vorlent::testing
