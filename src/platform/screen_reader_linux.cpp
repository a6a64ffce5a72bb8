#include <dirent.h>
#include <libspeechd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/screen_reader.h"

namespace vorlent::platform {

namespace {

// Orca is the screen reader of the GNOME and MATE desktops; it speaks
// through speech-dispatcher as well.
bool orca_running() {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "orca") {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

class SpeechDispatcherReader : public ScreenReaderBackend {
 public:
  ~SpeechDispatcherReader() override { unload(); }

  bool available() const override { return true; }

  bool load() override {
    std::lock_guard lock(mutex_);
    if (conn_) return true;
    char* error = nullptr;
    conn_ = spd_open2("vorlent", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (error) free(error);
    return conn_ != nullptr;
  }

  void unload() override {
    std::lock_guard lock(mutex_);
    if (conn_) spd_close(conn_);
    conn_ = nullptr;
  }

  std::optional<std::string> detect_screen_reader() override {
    if (orca_running()) return std::string("Orca");
    std::lock_guard lock(mutex_);
    if (fallback_ && conn_) return std::string("speech-dispatcher");
    return std::nullopt;
  }

  bool output(const std::string& text, bool interrupt) override { return speak(text, interrupt); }

  // speech-dispatcher keeps one queue for every client. Orca speaks with
  // priority "message" and cancels only its own messages; a "text" message is
  // cancelled by its next one. A "message" queues behind what is spoken (Orca's
  // or ours) and is cut by no later "message": that is Tolk's "queued behind".
  // Interrupting cancels all clients' speech, as Tolk's interrupt silences the
  // screen reader, and "important" is not cut by the message Orca sends next.
  bool speak(const std::string& text, bool interrupt) override {
    std::lock_guard lock(mutex_);
    if (!conn_) return false;
    if (interrupt) spd_cancel_all(conn_);
    return spd_say(conn_, interrupt ? SPD_IMPORTANT : SPD_MESSAGE, text.c_str()) > 0;
  }

  bool braille(const std::string&) override { return false; }

  bool silence() override {
    std::lock_guard lock(mutex_);
    return conn_ && spd_cancel(conn_) == 0;
  }

  bool is_speaking() override { return false; }
  bool has_speech() override {
    std::lock_guard lock(mutex_);
    return conn_ != nullptr;
  }
  bool has_braille() override { return false; }
  void try_sapi(bool enable) override {
    std::lock_guard lock(mutex_);
    fallback_ = enable;
  }
  void prefer_sapi(bool) override {}

 private:
  std::mutex mutex_;
  SPDConnection* conn_ = nullptr;
  bool fallback_ = false;
};

}  // namespace

std::unique_ptr<ScreenReaderBackend> make_system_screen_reader() {
  return std::make_unique<SpeechDispatcherReader>();
}

}  // namespace vorlent::platform
