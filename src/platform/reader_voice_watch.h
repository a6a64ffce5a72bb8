#pragma once
// Following the screen reader's voice from the speech thread: the running
// Orca of this user on the program's display, its settings file looked at
// again at most once a second, and the changed voice set on the open
// connection before the next text. Everything here reads local files and
// runs on the speech thread (find_orca also on the start-up worker, for the
// reader's detection), never on the GUI thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/reader_voice.h"
#include "platform/ssip_connection.h"

namespace vorlent::platform {

// What the program needs of a running Orca, read from /proc.
struct OrcaProcess {
  pid_t pid = 0;
  unsigned long long started = 0;  // clock ticks after boot: a pid used again is another process
  std::string prefs_dir;           // empty when it cannot be told
  std::string profile;             // given on its command line, else empty
  LocaleLanguage locale;
  std::vector<std::string> message_locales;
};

// The Orca of this user on `display` (a DISPLAY value; when both are empty,
// the same WAYLAND_DISPLAY): the test suite and a user's remote sessions run
// several side by side, and only the one on the program's display reads it.
// Of several there, the newest.
std::optional<OrcaProcess> find_orca(const std::string& display, const std::string& wayland_display);

class ReaderVoiceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The program's own display, read once (the environment does not change
  // once threads run).
  ReaderVoiceWatch();

  // The voice for the program's texts now; Orca and its file are looked
  // at again once a second has passed since the last look.
  const SpeechVoice& voice(Clock::time_point now);

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified_ns = -1;
    bool operator==(const FileState&) const = default;
  };

  void look();
  std::string default_voice_name(const OrcaProcess& orca);

  std::string display_, wayland_display_;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);
  Clock::time_point next_look_{};
  bool looked_ = false;
  SpeechVoice voice_;
  // What the last look found, so that an unchanged file is not read again.
  std::optional<pid_t> orca_pid_;
  unsigned long long orca_started_ = 0;
  std::string settings_path_;
  std::optional<FileState> settings_state_;
  std::string bad_logged_;  // the file state whose fault was logged
  // The translation of Orca's default voice name, by message locales.
  std::vector<std::string> catalogue_locales_;
  std::string default_voice_;
};

// Gives a connection the voice of now before each text: the SET lines when
// it changed (all of them on a new connection), a new connection when a
// setting has to go back to the daemon's default. A refused line is logged
// once and the connection goes on.
class ConnectionVoice {
 public:
  using Clock = std::chrono::steady_clock;

  // False only when the connection failed (then `error` says why).
  bool before_text(SsipConnection& connection, Clock::duration bound, std::string* error);

 private:
  ReaderVoiceWatch watch_;
  std::uint64_t session_ = 0;  // the connection the voice was set on
  std::optional<SpeechVoice> sent_;
  std::optional<SpeechVoice> logged_;
  std::set<std::string> refusals_logged_;
};

}  // namespace vorlent::platform
