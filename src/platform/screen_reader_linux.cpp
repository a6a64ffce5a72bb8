#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/process.h"
#include "platform/reader_voice_watch.h"
#include "platform/screen_reader.h"
#include "platform/speech_schedule.h"
#include "platform/ssip_connection.h"

namespace vorlent::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Every call to the daemon gives up after this. One on a connection then
// counts as lost: tries to connect anew follow, and speech counts as absent
// only when none worked within kReconnectBound.
constexpr auto kCallBound = std::chrono::seconds(3);
// A daemon that does not answer (or drops a connection as soon as it was
// made) is tried again after this.
constexpr auto kRetryInterval = std::chrono::seconds(5);
// While there is no daemon, one is looked for this often, so that speech
// that comes up later counts.
constexpr auto kProbeInterval = std::chrono::seconds(2);
// After a connection that worked goes (the daemon restarted, or it refused a
// text), tries follow one another this long, the first pause this short and
// doubling; texts asked meanwhile wait for them.
constexpr auto kReconnectBound = std::chrono::seconds(5);
constexpr auto kFirstReconnectPause = std::chrono::milliseconds(100);
constexpr auto kLongestReconnectPause = std::chrono::seconds(1);
constexpr auto kSpawnLimit = std::chrono::seconds(4);
// How long the program waits for its speech thread at the end.
constexpr auto kStopBound = std::chrono::seconds(1);
// How long the reader's detection waits for the first try's outcome.
constexpr auto kDetectBound = std::chrono::milliseconds(300);
// A text may wait behind the screen reader's speech this long, and then take
// its own time, before its end counts as lost: a daemon that never tells
// the end must not silence the program.
constexpr auto kWaitingBound = std::chrono::seconds(60);
// A text cut sooner than this after it began was hardly heard: the reader
// went quiet for a moment between two of its own texts. Its cut counts as
// one before it was heard, under the looser bound (speech_schedule.h).
constexpr auto kHeardMoment = std::chrono::seconds(1);
Clock::duration speaking_bound(const std::string& text) {
  return std::chrono::seconds(10) + std::chrono::milliseconds(150) * text.size();
}

// Orca is the screen reader of the GNOME and MATE desktops; it speaks
// through speech-dispatcher as well. Only the Orca on the program's own
// display reads it: another user's, or one of another session (a test
// beside this one, a remote desktop), reads nothing of ours.
bool orca_running() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return find_orca(display ? display : "", wayland ? wayland : "").has_value();
}

// The daemon as libspeechd starts it when nobody has yet; the start is
// killed when the program ends meanwhile (`stop_fd`).
bool spawn_daemon(const SpeechAddress& address, int stop_fd, std::string* error) {
  const char* cmd = std::getenv("SPEECHD_CMD");
  std::vector<std::string> argv{cmd && *cmd ? cmd : "speech-dispatcher", "--spawn", "--communication-method"};
  if (!address.unix_socket.empty()) {
    argv.insert(argv.end(), {"unix_socket", "--socket-path", address.unix_socket});
  } else {
    argv.insert(argv.end(), {"inet_socket", "--port", std::to_string(address.port)});
  }
  const ProgramResult r = run_program(argv, std::chrono::duration<double>(kSpawnLimit).count(), 4096, stop_fd);
  if (r.succeeded()) return true;
  *error += !r.started()  ? "; there is no speech-dispatcher to start"
            : r.stopped   ? "; its start was ended with the program"
            : r.timed_out ? "; it did not start in time"
                          : "; it could not be started";
  return false;
}

// unknown: before the first try. connecting: the first try, or a try of a
// reconnection, under way. reconnecting: a connection that worked went; a
// try is due. absent: no daemon answers (it is looked for now and then).
enum class Service { unknown, connecting, up, reconnecting, absent };

// What the program's threads and the speech thread share. The speech thread
// holds it too, so that it may outlive the backend at the end.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;  // the service's state, the thread's end
  SpeechSchedule schedule;
  Service service = Service::unknown;
  Clock::time_point next_try{};
  bool stop = false;
  bool done = false;
  bool fallback = false;
  std::optional<SpeechAddress> address;  // the user's when none
  int wake = -1;  // an eventfd the thread waits on beside the daemon's socket
  int ending = -1;  // set once at the end: every wait on the daemon gives up

  Shared() : wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), ending(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Shared() {
    if (wake >= 0) close(wake);
    if (ending >= 0) close(ending);
  }
  void poke() {
    const std::uint64_t one = 1;
    if (wake >= 0) (void)!write(wake, &one, sizeof one);
  }
  // Texts are taken while the daemon answers or may at once (a try is under
  // way or due for a connection that went); not while none is there.
  bool taking() const { return service != Service::absent; }
};

// The speech thread: every call to the daemon happens here, each bounded.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { conn_.set_stop_signal(s_->ending); }

  void run() {
    std::unique_lock lock(s_->mutex);
    while (!s_->stop) {
      if (!conn_.is_open()) {
        if (!connect_if_due(lock)) wait(lock, s_->next_try);
        continue;
      }
      if (s_->schedule.cancel_due()) {
        // A daemon that will not cut ours lets it end by itself.
        bool refused = false;
        if (!call(lock, [&](std::string* e) { return conn_.cancel(false, kCallBound, e, &refused) || refused; }))
          continue;
        s_->schedule.cancelled();
        continue;
      }
      if (auto out = s_->schedule.next()) {
        send(lock, *out);
        continue;
      }
      wait(lock, deadline_for_flight());
    }
    lock.unlock();
    conn_.close();
    lock.lock();
    s_->done = true;
    s_->changed.notify_all();
  }

 private:
  // Tries to reach the daemon when a try is due; false when none was.
  bool connect_if_due(std::unique_lock<std::mutex>& lock) {
    if (Clock::now() < s_->next_try) return false;
    const Service before = s_->service;
    // Looking for a daemon that was not there changes nothing until one is.
    if (before != Service::absent) s_->service = Service::connecting;
    const bool may_spawn = may_spawn_;
    may_spawn_ = false;
    lock.unlock();
    const auto began = Clock::now();
    std::string error;
    auto address = s_->address ? s_->address : default_speech_address(&error);
    bool ok = address && conn_.open(*address, kCallBound, &error);
    // As libspeechd does for the user's own daemon: started when nobody has.
    if (!ok && may_spawn && address && address->is_default &&
        (address->unix_socket.empty() || access(address->unix_socket.c_str(), F_OK) != 0)) {
      if (spawn_daemon(*address, s_->ending, &error)) ok = conn_.open(*address, kCallBound, &error);
    }
    const bool slow = Clock::now() - began >= kCallBound / 2;
    lock.lock();
    if (ok) {
      connected_at_ = Clock::now();
      s_->service = Service::up;
      if (told_ == Told::absent) told_working();
    } else if (before == Service::reconnecting && Clock::now() + reconnect_pause_ < reconnect_until_) {
      s_->service = Service::reconnecting;
      s_->next_try = Clock::now() + reconnect_pause_;
      reconnect_pause_ = std::min<Clock::duration>(reconnect_pause_ * 2, kLongestReconnectPause);
    } else {
      s_->service = Service::absent;
      s_->next_try = Clock::now() + (slow ? kRetryInterval : kProbeInterval);
      s_->schedule.clear();
      s_->schedule.forget_in_flight();
      if (told_ != Told::absent && !s_->stop)
        log_warning("speech: no speech service" + (address ? " at " + address->describe() : std::string()) +
                    ": " + error + "; speech is off until it answers");
      told_ = Told::absent;
    }
    s_->changed.notify_all();
    return true;
  }

  void send(std::unique_lock<std::mutex>& lock, const SpeechOutgoing& out) {
    flight_began_.reset();
    std::uint64_t id = 0;
    bool cut_refused = false;
    bool refused = false;
    std::string cut_error;
    std::string error;
    lock.unlock();
    // The user's voice, in the texts' language, before each text.
    bool ok = voice_.before_text(conn_, kCallBound, &error);
    // A daemon that will not cut everyone's speech still says ours, after it.
    if (ok && out.cut_everyone && !conn_.cancel(true, kCallBound, &cut_error, &cut_refused) && !cut_refused) {
      ok = false;
      error = cut_error;
    }
    ok = ok && (conn_.speak(out.text, out.priority, kCallBound, &id, &refused, &error) || refused);
    lock.lock();
    if (cut_refused && !cut_refusal_told_)
      log_warning("speech: speech-dispatcher refused to cut everyone's speech (" + cut_error + ")");
    if (out.cut_everyone) cut_refusal_told_ = cut_refused;
    if (!ok) {
      s_->schedule.unsent();
      lost(error);
      return;
    }
    if (refused) {
      // Every text goes out valid: a connection that refuses one is spoiled,
      // not the text, and refuses the ones after it too (as speech-dispatcher
      // does once it took a broken one). The text waits for the new
      // connection, once: refused there too, it is dropped.
      s_->schedule.unsent();
      told_failing("speech: speech-dispatcher refused a text (" + error + "); connecting anew");
      reconnect();
      return;
    }
    s_->schedule.sent(id);
    told_working();
    flight_bound_ = speaking_bound(out.text);
    flight_deadline_ = Clock::now() + kWaitingBound + flight_bound_;
  }

  // Runs one exchange with the daemon outside the lock; on failure the
  // connection counts as lost. True when it went through.
  template <class F>
  bool call(std::unique_lock<std::mutex>& lock, F&& exchange) {
    lock.unlock();
    std::string error;
    const bool ok = exchange(&error);
    lock.lock();
    if (!ok) lost(error);
    return ok;
  }

  void lost(const std::string& why) {
    told_failing("speech: lost speech-dispatcher (" + why + "); connecting again");
    s_->schedule.forget_in_flight();
    reconnect();
  }

  // Gives the connection up; tries follow, and texts wait for them.
  void reconnect() {
    conn_.close();
    const auto now = Clock::now();
    s_->service = Service::reconnecting;
    // A daemon that went away (restarted, ended when idle) may be back at
    // once; one that drops a connection as soon as it was made is not tried
    // again at once.
    s_->next_try = now - connected_at_ >= kRetryInterval ? now : connected_at_ + kRetryInterval;
    reconnect_until_ = s_->next_try + kReconnectBound;
    reconnect_pause_ = kFirstReconnectPause;
    may_spawn_ = true;
    s_->changed.notify_all();
  }

  // The service's trouble is logged once as it begins, however often it comes
  // back before speech works again (a daemon that refuses, or drops, every text).
  void told_failing(const std::string& line) {
    if (told_ == Told::nothing && !s_->stop) log_warning(line);
    if (told_ == Told::nothing) told_ = Told::failing;
  }
  void told_working() {
    if (told_ != Told::nothing) log_info("speech: speech-dispatcher answers again");
    told_ = Told::nothing;
  }

  std::optional<Clock::time_point> deadline_for_flight() const {
    if (!s_->schedule.in_flight()) return std::nullopt;
    return flight_deadline_;
  }

  // Waits for a poke, the daemon's word, or the deadline; handles what came.
  void wait(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline) {
    if (s_->stop) return;
    pollfd fds[2] = {{s_->wake, POLLIN, 0}, {conn_.fd(), POLLIN, 0}};
    const int count = conn_.is_open() ? 2 : 1;
    int timeout = -1;
    // Events that came with a reply are read at once.
    if (conn_.has_events()) deadline = Clock::now();
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    lock.unlock();
    ::poll(fds, count, timeout);
    std::uint64_t pokes = 0;
    (void)!read(s_->wake, &pokes, sizeof pokes);
    std::vector<ssip::Event> events;
    std::string error;
    const bool alive = count < 2 ||
                       (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !conn_.has_events()) ||
                       conn_.read_events(&events, &error);
    lock.lock();
    if (!alive) {
      lost(error);
      return;
    }
    for (const auto& e : events) {
      if (e.type == ssip::Event::Type::begun && s_->schedule.in_flight(e.message)) {
        flight_deadline_ = Clock::now() + flight_bound_;
        flight_began_ = Clock::now();
      } else if (e.type == ssip::Event::Type::ended || e.type == ssip::Event::Type::cancelled) {
        // A cancel we did not ask for is the screen reader's speech cutting ours.
        const bool cut = e.type == ssip::Event::Type::cancelled;
        if (cut && s_->schedule.in_flight(e.message) && flight_began_ &&
            Clock::now() - *flight_began_ >= kHeardMoment)
          s_->schedule.heard_in_part(e.message);
        if (s_->schedule.finished(e.message, cut)) end_untold_told_ = false;
      }
    }
    if (s_->schedule.in_flight() && Clock::now() >= flight_deadline_) {
      if (!end_untold_told_) log_warning("speech: speech-dispatcher never told the end of a text; the next one goes");
      end_untold_told_ = true;
      s_->schedule.forget_in_flight();
    }
  }

  // What of the service's trouble the log has told since speech last worked.
  enum class Told { nothing, failing, absent };

  std::shared_ptr<Shared> s_;
  SsipConnection conn_;
  ConnectionVoice voice_;
  Clock::time_point flight_deadline_{};
  std::optional<Clock::time_point> flight_began_;  // of what is in the service
  Clock::time_point connected_at_{};
  Clock::duration flight_bound_{};
  Clock::time_point reconnect_until_{};
  Clock::duration reconnect_pause_ = kFirstReconnectPause;
  // The first try, and the first of each reconnection, may start the daemon.
  bool may_spawn_ = true;
  Told told_ = Told::nothing;
  bool cut_refusal_told_ = false;
  bool end_untold_told_ = false;
};

class SpeechDispatcherReader : public ScreenReaderBackend {
 public:
  explicit SpeechDispatcherReader(std::optional<SpeechAddress> address = std::nullopt)
      : address_(std::move(address)) {}
  ~SpeechDispatcherReader() override { unload(); }

  bool available() const override { return true; }

  // The connection is made on the speech thread; nothing here waits for it.
  bool load() override {
    std::lock_guard load_lock(load_mutex_);
    if (shared_) return true;
    auto shared = std::make_shared<Shared>();
    if (shared->wake < 0 || shared->ending < 0) {
      log_warning("speech: no event descriptor for the speech thread; speech is off");
      return false;
    }
    shared->fallback = fallback_;
    shared->address = address_;
    try {
      std::thread([shared] { Sender(shared).run(); }).detach();
    } catch (const std::system_error& e) {
      log_warning(std::string("speech: no speech thread: ") + e.what());
      return false;
    }
    std::lock_guard lock(mutex_);
    shared_ = std::move(shared);
    return true;
  }

  // Waits for the speech thread within a bound; past it the thread finishes
  // on its own, holding only what it shares.
  void unload() override {
    std::lock_guard load_lock(load_mutex_);
    std::shared_ptr<Shared> s;
    {
      std::lock_guard lock(mutex_);
      s = std::move(shared_);
    }
    if (!s) return;
    std::unique_lock lock(s->mutex);
    s->stop = true;
    s->schedule.clear();
    const std::uint64_t one = 1;
    (void)!write(s->ending, &one, sizeof one);
    s->poke();
    s->changed.wait_for(lock, kStopBound, [&] { return s->done; });
  }

  std::optional<std::string> detect_screen_reader() override {
    if (orca_running()) return std::string("Orca");
    auto s = shared();
    if (!s) return std::nullopt;
    std::unique_lock lock(s->mutex);
    if (!s->fallback) return std::nullopt;
    // Start-up waits for this answer, so it never waits on the daemon: the
    // first try's outcome where it comes at once (a daemon that answers, a
    // socket nobody listens on); a try still under way (a daemon being
    // started, or one that never answers) counts as speech, and what it then
    // refuses is logged.
    s->changed.wait_for(lock, kDetectBound,
                        [&] { return s->service == Service::up || s->service == Service::absent; });
    if (s->service == Service::absent) return std::nullopt;
    return std::string("speech-dispatcher");
  }

  bool output(const std::string& text, bool interrupt) override { return speak(text, interrupt); }
  bool speak(const std::string& text, bool interrupt) override {
    return say(text, interrupt ? SpeechKind::interrupting : SpeechKind::result, 0);
  }

  bool say(const std::string& text, SpeechKind kind, SpeechSource source) override {
    auto s = shared();
    if (!s || text.empty()) return false;
    {
      std::lock_guard lock(s->mutex);
      if (!s->taking()) return false;
      s->schedule.ask(text, kind, source);
    }
    s->poke();
    return true;
  }

  void key_pressed() override {
    update([](SpeechSchedule& q) { q.key_pressed(); });
  }
  void window_changed(SpeechSource active) override {
    update([active](SpeechSchedule& q) { q.window_changed(active); });
  }
  void window_closed(SpeechSource source) override {
    update([source](SpeechSchedule& q) { q.window_closed(source); });
  }
  void result_elsewhere(SpeechSource source) override {
    update([source](SpeechSchedule& q) { q.result_elsewhere(source); });
  }

  bool braille(const std::string&) override { return false; }

  bool silence() override {
    if (!shared()) return false;
    update([](SpeechSchedule& q) { q.clear(); });
    return true;
  }

  bool is_speaking() override {
    auto s = shared();
    if (!s) return false;
    std::lock_guard lock(s->mutex);
    return s->schedule.in_flight();
  }
  // Followed as the daemon comes and goes: texts said now are spoken, or
  // wait for a try under way.
  bool has_speech() override {
    auto s = shared();
    if (!s) return false;
    std::lock_guard lock(s->mutex);
    return s->taking();
  }
  bool has_braille() override { return false; }
  void try_sapi(bool enable) override {
    std::lock_guard lock(mutex_);
    fallback_ = enable;
    if (shared_) {
      std::lock_guard slock(shared_->mutex);
      shared_->fallback = enable;
    }
  }
  void prefer_sapi(bool) override {}

 private:
  std::shared_ptr<Shared> shared() {
    std::lock_guard lock(mutex_);
    return shared_;
  }

  template <class F>
  void update(F&& change) {
    auto s = shared();
    if (!s) return;
    {
      std::lock_guard lock(s->mutex);
      change(s->schedule);
    }
    s->poke();
  }

  std::mutex load_mutex_;  // load and unload, one at a time
  std::mutex mutex_;       // shared_ and fallback_
  std::shared_ptr<Shared> shared_;
  bool fallback_ = false;
  const std::optional<SpeechAddress> address_;
};

}  // namespace

std::unique_ptr<ScreenReaderBackend> make_system_screen_reader() {
  return std::make_unique<SpeechDispatcherReader>();
}

std::unique_ptr<ScreenReaderBackend> make_system_screen_reader(const std::string& address) {
  auto parsed = parse_speech_address(address);
  if (!parsed) log_warning("speech: not an address of the speech service: " + address);
  // An address that does not parse reaches nothing, never the user's daemon.
  SpeechAddress nowhere;
  nowhere.unix_socket = "/nonexistent";
  return std::make_unique<SpeechDispatcherReader>(parsed ? *parsed : nowhere);
}

}  // namespace vorlent::platform
