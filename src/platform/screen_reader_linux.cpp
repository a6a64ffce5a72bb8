#include <dirent.h>
#include <libspeechd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/screen_reader.h"
#include "platform/speech_queue.h"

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

class SpeechDispatcherReader;

// speech-dispatcher calls back with plain functions on its own thread; they
// find their reader by the connection's client id.
struct Readers {
  std::mutex mutex;
  std::vector<std::pair<int, SpeechDispatcherReader*>> live;
};
Readers& readers() {
  static Readers r;
  return r;
}

class SpeechDispatcherReader : public ScreenReaderBackend {
 public:
  ~SpeechDispatcherReader() override { unload(); }

  bool available() const override { return true; }

  bool load() override {
    std::lock_guard load_lock(load_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (conn_) return true;
    }
    char* error = nullptr;
    SPDConnection* conn = spd_open2("vorlent", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (error) free(error);
    if (!conn) return false;
    conn->callback_begin = on_event;
    conn->callback_end = on_event;
    conn->callback_cancel = on_event;
    // Without the ends no text could follow the first: a connection that
    // refuses them speaks nothing.
    if (spd_set_notification_on(conn, static_cast<SPDNotification>(SPD_BEGIN | SPD_END | SPD_CANCEL)) != 0) {
      log_warning("speech-dispatcher refused its notifications; speech is off");
      spd_close(conn);
      return false;
    }
    {
      std::lock_guard lock(readers().mutex);
      readers().live.emplace_back(spd_get_client_id(conn), this);
    }
    std::lock_guard lock(mutex_);
    conn_ = conn;
    stop_ = false;
    sender_ = std::thread([this] { send_loop(); });
    return true;
  }

  void unload() override {
    std::lock_guard load_lock(load_mutex_);
    {
      std::lock_guard lock(readers().mutex);
      auto& live = readers().live;
      live.erase(std::remove_if(live.begin(), live.end(), [this](const auto& r) { return r.second == this; }),
                 live.end());
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
      urgent_.reset();
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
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
  // The sending itself is a round trip to the daemon, left to our own thread.
  bool speak(const std::string& text, bool interrupt) override {
    {
      std::lock_guard lock(mutex_);
      if (!conn_) return false;
      if (interrupt) {
        queue_.clear();
        urgent_ = text;
      } else if (auto drops = queue_.push(text)) {
        log_warning("speech: " + std::to_string(*drops) +
                    " texts dropped so far, newer ones came while they waited");
      }
    }
    wake_.notify_all();
    return true;
  }

  bool braille(const std::string&) override { return false; }

  bool silence() override {
    {
      std::lock_guard lock(mutex_);
      if (!conn_) return false;
      queue_.clear();
      urgent_.reset();
      cancel_ = true;
    }
    wake_.notify_all();
    return true;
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
  using Clock = std::chrono::steady_clock;

  // On libspeechd's thread, which must not wait for the daemon itself: it
  // only marks the end and wakes the sender.
  static void on_event(size_t msg_id, size_t client_id, SPDNotificationType type) {
    std::lock_guard lock(readers().mutex);
    for (auto& [id, reader] : readers().live)
      if (static_cast<size_t>(id) == client_id) reader->event(msg_id, type);
  }

  void event(size_t msg_id, SPDNotificationType type) {
    bool next = false;
    {
      std::lock_guard lock(mutex_);
      if (type == SPD_EVENT_BEGIN) {
        if (queue_.in_flight(msg_id)) deadline_ = Clock::now() + speaking_bound_;
        return;
      }
      next = queue_.finished(msg_id);
    }
    if (next) wake_.notify_all();
  }

  // How long a text may take once begun, and before it begins (the screen
  // reader's own messages can hold it back), before its end counts as lost:
  // a daemon that never tells the end must not silence the program.
  static Clock::duration speaking_bound(const std::string& text) {
    return std::chrono::seconds(10) + std::chrono::milliseconds(100) * text.size();
  }
  static constexpr auto kWaitingBound = std::chrono::seconds(120);

  void send_loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      SPDConnection* conn = conn_;
      if (cancel_ || urgent_) {
        std::optional<std::string> text = std::move(urgent_);
        urgent_.reset();
        cancel_ = false;
        lock.unlock();
        if (text) {
          spd_cancel_all(conn);
          spd_say(conn, SPD_IMPORTANT, text->c_str());
        } else {
          spd_cancel(conn);
        }
        lock.lock();
        continue;
      }
      if (auto text = queue_.next()) {
        lock.unlock();
        const int id = spd_say(conn, SPD_MESSAGE, text->c_str());
        lock.lock();
        queue_.sent(id);
        speaking_bound_ = speaking_bound(*text);
        deadline_ = Clock::now() + kWaitingBound;
        continue;
      }
      if (!queue_.in_flight()) {
        wake_.wait(lock);
      } else if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && queue_.in_flight() &&
                 Clock::now() >= deadline_) {
        log_warning("speech: speech-dispatcher never told the end of a text; the next one goes");
        queue_.forget_in_flight();
      }
    }
  }

  std::mutex load_mutex_;  // load and unload, one at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  SPDConnection* conn_ = nullptr;
  bool fallback_ = false;
  SpeechQueue queue_;
  std::optional<std::string> urgent_;
  bool cancel_ = false;
  bool stop_ = false;
  Clock::time_point deadline_;
  Clock::duration speaking_bound_{};
  std::thread sender_;
};

}  // namespace

std::unique_ptr<ScreenReaderBackend> make_system_screen_reader() {
  return std::make_unique<SpeechDispatcherReader>();
}

}  // namespace vorlent::platform
