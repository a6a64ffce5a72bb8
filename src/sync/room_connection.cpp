/*
 * Runs one room connection as a coroutine and timers on a private event loop, whose detached
 * thread shares ownership of the State with the public object. connect() dials, run() queues the
 * join frame and starts the join timer, and read_loop() passes text frames to handle_frame(),
 * which settles the join and starts the heartbeat and silence timers. Outgoing frames first
 * reserve room in the outbox, then write_next() sends them one by one. Callers' threads reach the
 * State through atomics, two mutexes and work posted to the strand. Once the connection is open, a
 * loss surfaces as an error of the pending read, which read_loop() reports.
 */
#include "sync/room_connection.h"

#include <utility>  // before asio: Boost 1.74 uses std::exchange without it
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "common/ws_tls_stream.h"
#include "sync/sync_frames.h"

namespace vorlent::sync {

namespace asio = boost::asio;
using asio::awaitable;
using error_code = WsTlsStream::error_code;

namespace {
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(1);
// What the user is told (after "连接错误: ") when the room is given up.
constexpr const char* kLostSilent = "房间服务器长时间没有回应，已退出房间";
constexpr const char* kLostStalled = "房间服务器不再接收消息，已退出房间";

// Splits "host", "host:port" or "[v6]:port". Brackets are stripped; without them the last colon
// starts the port, so "room:8443" gives "room" and 8443. `port` is left alone when the text has
// none, so a caller can preset its default.
bool split_host_port(const std::string& text, std::string& host, int& port, bool& has_port) {
  has_port = false;
  std::string rest = text;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
  } else {
    auto colon = rest.rfind(':');
    host = colon == std::string::npos ? rest : rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon);
  }
  if (rest.empty()) return !host.empty();
  // A colon and one to five digits; the length cap also keeps p below 100000, so it cannot
  // overflow.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
  int p = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + (c - '0');
  }
  if (p <= 0 || p > 65535) return false;
  port = p;
  has_port = true;
  return !host.empty();
}

// An exception from a handler is logged and ends here; otherwise it would unwind the read loop
// that called it and end the connection.
void safe_call(const char* what, const std::function<void()>& f) {
  try {
    if (f) f();
  } catch (const std::exception& e) {
    log_warning(std::string("sync: the ") + what + " handler failed: " + e.what());
  } catch (...) {
    log_warning(std::string("sync: the ") + what + " handler failed");
  }
}
}  // namespace

std::optional<RoomAddress> room_address(const std::string& server,
                                        const service::NetworkConfig& config, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<RoomAddress> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (server.empty()) return fail("no watch-together server is configured");
  RoomAddress a;
  std::string rest;
  if (server.rfind("wss://", 0) == 0) {
    rest = server.substr(6);
  } else if (server.rfind("ws://", 0) == 0) {
    a.tls = false;
    rest = server.substr(5);
  } else {
    return fail("the watch-together server is not a ws or wss address");
  }
  auto slash = rest.find('/');
  if (slash != std::string::npos) {
    // Only a bare trailing slash passes, since connect() requests "/" whatever the setting says.
    if (rest.substr(slash) != "/") return fail("the watch-together server has a path");
    rest = rest.substr(0, slash);
  }
  int port = a.tls ? 443 : 80;
  bool has_port = false;
  if (!split_host_port(rest, a.host, port, has_port)) return fail("the watch-together server address is malformed");
  a.port = port;
  a.address = a.host;
  a.host_header = has_port ? rest : a.host;
  auto pin = config.pins.find(a.host);
  if (pin != config.pins.end()) {
    std::string pin_host;
    int pin_port = 0;
    bool pin_has_port = false;
    if (!split_host_port(pin->second, pin_host, pin_port, pin_has_port) || !pin_has_port)
      return fail("the pin of the watch-together server is malformed");
    a.address = pin_host;
    // The pin stands for the default port; another port stays on the pin's address.
    if (!has_port) a.port = pin_port;
  } else if (!a.tls) {
    return fail("plain ws is only spoken to a loopback pin");
  }
  return a;
}

// Timer and stream callbacks capture a bare `this`. That holds because the thread keeps a
// shared_ptr to the State until io.run() has returned, even when the RoomConnection is gone.
struct RoomConnection::State {
  RoomConnection::Options options;
  RoomConnection::Handlers handlers;
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand{io.get_executor()};
  std::unique_ptr<WsTlsStream> stream;
  asio::steady_timer join_timer{strand};
  asio::steady_timer heartbeat_timer{strand};
  asio::steady_timer silence_timer{strand};
  asio::steady_timer write_timer{strand};
  std::uint64_t write_seq = 0;     // strand only: the write the timer watches
  std::string lost_reason;         // strand only: why we gave the connection up
  std::deque<std::string> outbox;  // strand only
  bool writing = false;            // strand only
  bool heartbeat_started = false;  // strand only
  bool close_requested = false;    // strand only
  bool joined = false;             // strand only
  bool probe_sent = false;         // strand only: asked for a sign of life
  bool swallow_members = false;    // strand only: the next member list answers it
  std::atomic<bool> silent{false};
  std::atomic<bool> stalled{false};
  std::atomic<std::size_t> oversized{0};

  // What the outbox holds, reserved before a frame is queued, so that any
  // thread can be told at once that it is full.
  mutable std::mutex outbox_m;
  RoomConnection::OutboxStats queued;  // under outbox_m

  std::atomic<bool> open{false};
  std::atomic<bool> was_opened{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> running{true};
  std::atomic<bool> ended{false};  // error or close reported
  std::thread::id thread_id;

  // Guards result and error; cv wakes wait_for_join() once the result leaves Pending.
  mutable std::mutex m;
  std::condition_variable cv;
  RoomConnection::JoinResult result = RoomConnection::JoinResult::Pending;
  std::string error;  // under m
  std::atomic<bool> timed_out{false};

  State(Options o, Handlers h) : options(std::move(o)), handlers(std::move(h)) {}

  // The first decision wins.
  bool decide(RoomConnection::JoinResult r) {
    std::lock_guard lock(m);
    if (result != RoomConnection::JoinResult::Pending) return false;
    result = r;
    cv.notify_all();
    return true;
  }

  // Stores the text before deciding the join, so that a thread woken from wait_for_join() already
  // finds it in last_error(). The first failure is kept, and none is stored once we are closing
  // ourselves. `ended` is shared with report_close(), so one of the two handlers runs, and only
  // once.
  void report_error(const std::string& what) {
    open = false;
    {
      std::lock_guard lock(m);
      if (error.empty() && !closing) error = what;
    }
    decide(RoomConnection::JoinResult::Failed);
    if (ended.exchange(true)) return;
    log_warning("sync: " + what);
    safe_call("error", [&] {
      if (handlers.on_error) handlers.on_error(what);
    });
  }
  // A close that comes before "joined" counts as a failed join. After an error has been reported,
  // on_close is not called.
  void report_close() {
    open = false;
    decide(RoomConnection::JoinResult::Failed);
    if (ended.exchange(true)) return;
    safe_call("close", [&] {
      if (handlers.on_close) handlers.on_close();
    });
  }

  awaitable<void> run();
  awaitable<bool> connect();
  awaitable<void> read_loop();
  bool reserve(std::size_t bytes);
  void release(std::size_t bytes);
  void queue(std::string text);
  void queue_reserved(std::string text);
  void arm_silence();
  void on_silence();
  void give_up(const char* reason);
  void write_next();
  void start_heartbeat();
  void heartbeat_tick();
  void shutdown();
  void handle_frame(std::string_view text);
};

// Returns true once the handshake is complete. A false result has already been reported, except
// when our own close() stopped the attempt.
awaitable<bool> RoomConnection::State::connect() {
  std::string why;
  auto address = room_address(options.server, *options.config, &why);
  if (!address) {
    report_error(why);
    co_return false;
  }
  const std::string where = address->host + ":" + std::to_string(address->port);
  try {
    WsTlsStream::Options o;
    o.tls = address->tls;
    o.ca_file = options.config->ca_file;
    // Larger frames are read past and dropped; the connection goes on. One
    // that never ends keeps the socket busy until the silence rule or the
    // join timer gives the connection up.
    o.drop_larger = kMaxFrameBytes;
    o.step_limit = kStepLimit;
    stream = std::make_unique<WsTlsStream>(strand, std::move(o));
  } catch (const std::exception& e) {
    report_error(std::string("TLS setup failed: ") + e.what());
    co_return false;
  }
  // Named, not temporaries: GCC 12 destroys a braced temporary argument of a
  // coroutine twice.
  WsTlsStream::Target target{address->host, address->address, address->port,
                             address->host_header, "/"};
  std::function<bool()> stop = [this] { return closing.load(); };
  auto opened = co_await stream->connect(std::move(target), std::move(stop));
  // Stopped by close(): there is no failure to report, and shutdown() settles the join.
  if (opened.stopped) co_return false;
  if (opened.error) {
    report_error(where + ": " + WsTlsStream::step_name(opened.step) +
                 " failed: " + opened.error.message());
    co_return false;
  }
  // Must be set before run() queues the join frame, because queue() discards frames while `open`
  // is false.
  open = true;
  was_opened = true;
  co_return true;
}

awaitable<void> RoomConnection::State::run() {
  if (!co_await connect()) co_return;
  queue(options.join_frame);
  join_timer.expires_after(options.join_timeout);
  // Does the work of decide() by hand, so that timed_out is set under the same lock and a waiter
  // that sees Failed also sees why. A "joined" that arrives later no longer changes the result,
  // but is still handed to on_frame.
  join_timer.async_wait([this](const error_code& e) {
    if (e) return;
    {
      std::lock_guard lock(m);
      if (result != RoomConnection::JoinResult::Pending) return;
      timed_out = true;
      result = RoomConnection::JoinResult::Failed;
      cv.notify_all();
    }
    log_info("sync: no answer to the join in time");
  });
  co_await read_loop();
}

awaitable<void> RoomConnection::State::read_loop() {
  for (;;) {
    error_code ec = co_await stream->read(64 * 1024);
    if (ec) {
      join_timer.cancel();
      heartbeat_timer.cancel();
      silence_timer.cancel();
      write_timer.cancel();
      // The order matters: give_up() causes this read error itself, so its reason goes before
      // whatever the stream says. Next comes a close by either side, and only what is left counts
      // as a transport failure.
      if (!lost_reason.empty())
        report_error(lost_reason);
      else if (WsTlsStream::is_closed(ec) || closing)
        report_close();
      else
        report_error("connection ended: " + ec.message());
      open = false;
      co_return;
    }
    // Whatever arrives shows that the server is alive, even a frame dropped just below, so the
    // silence timer restarts before the frame is looked at.
    if (joined) arm_silence();
    if (auto size = stream->dropped()) {
      ++oversized;
      log_warning("sync: a frame of " + std::to_string(size) + " bytes was dropped unread");
      continue;
    }
    if (!stream->got_text()) {
      log_warning("sync: a binary frame was dropped");
      continue;
    }
    handle_frame(stream->message());
  }
}

// A frame that cannot be read is skipped and the connection goes on. The others, "joined" and
// "error" included, reach on_frame, except for the answer to our own probe.
void RoomConnection::State::handle_frame(std::string_view text) {
  auto frame = read_frame(text);
  if (!frame) return;
  const std::string type = frame_type(*frame);
  if (type == "joined") {
    // decide() is true only for the first verdict, so a second "joined", or one after the join
    // timer, does not ask for the messages again or restart anything.
    if (decide(RoomConnection::JoinResult::Joined)) {
      join_timer.cancel();
      joined = true;
      arm_silence();
      queue(get_messages_frame());
      start_heartbeat();
    }
  } else if (type == "error") {
    // After a successful join this changes nothing, as decide() keeps the first result; the frame
    // still goes to on_frame.
    decide(RoomConnection::JoinResult::Failed);
  } else if (type == "members_list" && swallow_members) {
    swallow_members = false;  // the answer to our own sign-of-life request
    return;
  }
  safe_call("frame", [&] {
    if (handlers.on_frame) handlers.on_frame(*frame);
  });
}

void RoomConnection::State::start_heartbeat() {
  if (heartbeat_started) return;
  heartbeat_started = true;
  heartbeat_tick();
}

// Sends one heartbeat at once and then one per period by arming its own timer again. The chain
// ends when the timer is cancelled or the connection is no longer open; a heartbeat refused by a
// full outbox does not break it.
void RoomConnection::State::heartbeat_tick() {
  if (!open || closing) return;
  queue(heartbeat_frame());
  heartbeat_timer.expires_after(options.heartbeat_period);
  heartbeat_timer.async_wait([this](const error_code& e) {
    if (!e) heartbeat_tick();
  });
}

// Called on the sender's thread by send() and on the strand by queue(). Each success is paid back
// by one release() of the same size, when the frame is written or discarded. With the default of
// 256 frames the 257th is refused; a frame that fills the byte limit exactly still fits.
bool RoomConnection::State::reserve(std::size_t bytes) {
  std::lock_guard lock(outbox_m);
  if (queued.frames + 1 > options.outbox_frames || queued.bytes + bytes > options.outbox_bytes) {
    ++queued.refused;
    return false;
  }
  ++queued.frames;
  queued.bytes += bytes;
  return true;
}

// The checks keep the unsigned counters from wrapping round below zero.
void RoomConnection::State::release(std::size_t bytes) {
  std::lock_guard lock(outbox_m);
  if (queued.frames > 0) --queued.frames;
  queued.bytes -= std::min(queued.bytes, bytes);
}

// For the connection's own frames, on the strand. A full outbox costs the frame and a log line, as
// there is no caller to tell.
void RoomConnection::State::queue(std::string text) {
  if (!open || closing) return;
  if (!reserve(text.size())) {
    log_warning("sync: the outbox is full; a frame was dropped");
    return;
  }
  queue_reserved(std::move(text));
}

// Expects the room to be reserved already. The connection may have ended between send() and this
// step on the strand, so the state is checked again and the reservation given back.
void RoomConnection::State::queue_reserved(std::string text) {
  if (!open || closing) {
    release(text.size());
    return;
  }
  outbox.push_back(std::move(text));
  // While a write is under way its completion picks up the new frame; starting another here would
  // overlap two writes on one stream.
  if (!writing) write_next();
}

// Half the limit without a frame asks for one; the whole limit gives up.
void RoomConnection::State::arm_silence() {
  // swallow_members is left as it is: the answer to the probe may still be on its way when some
  // other frame restarts the timer.
  probe_sent = false;
  // Setting a new expiry cancels the earlier wait, whose handler then gets an error and does
  // nothing.
  silence_timer.expires_after(options.silence_limit / 2);
  silence_timer.async_wait([this](const error_code& e) {
    if (!e) on_silence();
  });
}

// Runs up to twice per silence. With the default limit of 50 s, the first call comes after 25 s
// and sends get_members, the second 25 s later gives up. Any frame in between goes through
// arm_silence() and starts the count again.
void RoomConnection::State::on_silence() {
  if (!open || closing) return;
  if (!probe_sent) {
    probe_sent = true;
    swallow_members = true;
    queue(get_members_frame());
    // The rest of the limit rather than another half, so that an odd limit still adds up: 5 ms is
    // waited as 2 and 3.
    silence_timer.expires_after(options.silence_limit - options.silence_limit / 2);
    silence_timer.async_wait([this](const error_code& e) {
      if (!e) on_silence();
    });
    return;
  }
  log_warning("sync: nothing received from the room server in time; the connection is lost");
  silent = true;
  give_up(kLostSilent);
}

// The pending read ends with an error and reports `reason`.
void RoomConnection::State::give_up(const char* reason) {
  // The first cause stays. It has to be stored before drop(), because read_loop() chooses its
  // report by lost_reason once the read fails.
  if (!lost_reason.empty()) return;
  lost_reason = reason;
  open = false;
  heartbeat_timer.cancel();
  silence_timer.cancel();
  write_timer.cancel();
  stream->drop();
}

// Writes the front frame and is called again from the completion until the outbox is empty, which
// keeps the order and allows one write at a time. A frame stays in the outbox during its write and
// so still counts against the limits.
void RoomConnection::State::write_next() {
  if (outbox.empty() || !open || closing) {
    writing = false;
    return;
  }
  writing = true;
  // Ties the timer to this one write. Its expiry may already be waiting to run when the write
  // completes, too late for cancel(); the increment in the completion then makes the numbers
  // differ and the handler returns.
  const std::uint64_t seq = ++write_seq;
  write_timer.expires_after(options.write_limit);
  write_timer.async_wait([this, seq](const error_code& e) {
    if (e || seq != write_seq || !writing || closing) return;
    log_warning("sync: a frame was not written in time; the room server stopped reading");
    stalled = true;
    give_up(kLostStalled);
  });
  stream->async_write(outbox.front(), [this](const error_code& ec) {
    ++write_seq;  // whatever the timer says now is about an earlier write
    write_timer.cancel();
    if (!outbox.empty()) {
      release(outbox.front().size());
      outbox.pop_front();
    }
    // Nothing more is sent after a write error, so the waiting frames give back their
    // reservations. The error is only logged here; telling the user is left to read_loop().
    if (ec) {
      writing = false;
      for (const auto& text : outbox) release(text.size());
      outbox.clear();
      if (!closing) log_warning("sync: a frame was not sent: " + ec.message());
      return;
    }
    write_next();
  });
}

// Runs on the strand, posted by close(); a repeated call finds close_requested set. The timers
// must all be cancelled, because io.run() returns only when no wait is pending.
void RoomConnection::State::shutdown() {
  if (close_requested) return;
  close_requested = true;
  closing = true;
  join_timer.cancel();
  heartbeat_timer.cancel();
  silence_timer.cancel();
  write_timer.cancel();
  decide(RoomConnection::JoinResult::Failed);
  if (!stream) return;
  // The old value tells whether the handshake was complete. Only then is there a WebSocket to
  // close in proper form.
  if (!open.exchange(false)) {
    // Still connecting: the pending step ends with an error.
    stream->drop();
    return;
  }
  stream->async_close(kCloseLimit, [this](const error_code&) { stream->drop(); });
}

RoomConnection::RoomConnection(Options options, Handlers handlers)
    : state_(std::make_shared<State>(std::move(options), std::move(handlers))) {
  // connect() dereferences the config, so it has to be set before the coroutine is started.
  if (!state_->options.config) state_->options.config = service::NetworkConfig::from_environment();
  auto state = state_;
  // Spawned before the thread starts, so that io.run() finds work and does not return at once. An
  // exception that escapes run() is reported like any other failure.
  asio::co_spawn(state->strand, state->run(), [state](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      state->report_error(std::string("connection failed: ") + ex.what());
    } catch (...) {
      state->report_error("connection failed");
    }
  });
  // The thread owns the state; it ends once every operation has completed.
  std::thread t([state] {
    try {
      state->io.run();
    } catch (const std::exception& e) {
      log_warning(std::string("sync: event loop ended: ") + e.what());
    }
    // Settles a join still pending when the loop ends, so that no waiter sits out its limit for
    // nothing. `running` is cleared last, since close() takes it as the sign that the thread is
    // done.
    state->open = false;
    state->decide(JoinResult::Failed);
    state->running = false;
  });
  // The id must be read before detach(), which leaves t without a thread.
  state->thread_id = t.get_id();
  t.detach();
}

RoomConnection::~RoomConnection() { close(); }

// Returns at once when the join is already decided. Called from a handler while it is pending, it
// would hold up the very thread that has to decide it.
RoomConnection::JoinResult RoomConnection::wait_for_join(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->m);
  state_->cv.wait_for(lock, limit, [&] { return state_->result != JoinResult::Pending; });
  return state_->result;
}

RoomConnection::JoinResult RoomConnection::join_result() const {
  std::lock_guard lock(state_->m);
  return state_->result;
}

// was_opened is not cleared again, so this stays true after the connection has ended, unlike
// is_open().
bool RoomConnection::opened() const { return state_->was_opened; }
bool RoomConnection::is_open() const { return state_->open && !state_->closing; }
bool RoomConnection::thread_running() const { return state_->running; }
bool RoomConnection::timed_out() const { return state_->timed_out; }
bool RoomConnection::went_silent() const { return state_->silent; }
bool RoomConnection::write_stalled() const { return state_->stalled; }
std::size_t RoomConnection::frames_dropped() const { return state_->oversized; }
RoomConnection::OutboxStats RoomConnection::outbox() const {
  std::lock_guard lock(state_->outbox_m);
  return state_->queued;
}
std::string RoomConnection::last_error() const {
  std::lock_guard lock(state_->m);
  return state_->error;
}

// The checks run on the caller's thread, so a refusal is known at once. True means queued, not
// written: if the connection ends first, the frame is discarded. Posting to the strand keeps the
// order of one thread's calls.
bool RoomConnection::send(std::string text, std::string* error) {
  if (!is_open()) {
    if (error) *error = "连接已关闭";
    return false;
  }
  if (!state_->reserve(text.size())) {
    if (error) *error = "发送队列已满";
    return false;
  }
  auto state = state_;
  asio::post(state->strand,
             [state, text = std::move(text)]() mutable { state->queue_reserved(std::move(text)); });
  return true;
}

// `closing` is set here, before the strand gets its turn, so that send() refuses at once and
// connect() sees its stop condition.
void RoomConnection::close() {
  auto state = state_;
  if (!state->running) return;
  state->closing = true;
  asio::post(state->strand, [state] { state->shutdown(); });
  // On the connection's own thread, as in a handler, waiting would block the loop whose end is
  // awaited.
  if (std::this_thread::get_id() == state->thread_id) return;
  // Bounded by the close watchdog and the connect step limits.
  const auto end = std::chrono::steady_clock::now() + kStepLimit + std::chrono::seconds(2);
  while (state->running && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (state->running) log_warning("sync: the connection thread did not end in time");
}

}  // namespace vorlent::sync
