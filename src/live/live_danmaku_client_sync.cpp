/*
 * Runs a LiveDanmakuClient on its own thread and hands its messages to the caller through a
 * bounded queue. connect() builds a fresh RunState that both sides share. The client thread pushes
 * into it, while get_messages() empties the queue and process_messages() passes the result to the
 * message callbacks. Stopping is cooperative: disconnect() clears `running`, run_client() sees
 * that at its next check, and `done` reports that the thread has finished. A run that ends by
 * itself leaves `running` set, so disconnect() has to come before another connect().
 */
#include "live/live_danmaku_client_sync.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/log.h"
#include "live/live_danmaku_client.h"

namespace vorlent::live {

namespace asio = boost::asio;

namespace {
// Also the longest a stop request normally goes unnoticed while connected.
constexpr auto kCheckPeriod = std::chrono::milliseconds(100);
constexpr auto kJoinLimit = std::chrono::seconds(5);
constexpr auto kDropReportPeriod = std::chrono::seconds(10);

}  // namespace

struct LiveDanmakuClientSync::RunState {
  // A copy taken at connect(), without the message callbacks: those run on
  // the pumping thread.
  LiveClientSetup setup;

  std::atomic<bool> running{false};
  std::atomic<std::int64_t> popularity{0};

  struct Queued {
    LiveDanmakuMessage message;
    std::size_t block_charge = 0;  // its memory, counted on the first of them still queued
    static constexpr std::size_t own_charge() { return sizeof(Queued); }
  };

  mutable std::mutex mutex;  // guards queue, its counts and client
  std::deque<Queued> queue;
  std::size_t queued_bytes = 0;
  std::uint64_t dropped = 0;
  std::shared_ptr<LiveDanmakuClient> client;
  // Pumping thread only: a flood is told about now and then, not every pump.
  std::uint64_t reported_drops = 0;
  // Starts at the clock's epoch, so the first drops are reported without waiting out a period.
  std::chrono::steady_clock::time_point next_drop_report{};

  // Under `mutex`. Messages of one WebSocket message arrive one after
  // another, so the memory they share is counted once, on the first of them
  // still queued.
  void push(const LiveDanmakuMessage& m) {
    Queued q{m};
    // Only the newest entry is compared. After a pump the queue is empty, so a later message of
    // the same block is charged for it again.
    if (queue.empty() || queue.back().message.block() != m.block()) q.block_charge = m.block_bytes();
    queued_bytes += q.own_charge() + q.block_charge;
    queue.push_back(std::move(q));
    // The size test keeps the newest message even if it alone exceeds the byte limit. Example:
    // three messages share a 1000-byte block, so the charges are 1000, 0, 0. Dropping the first
    // frees only its own_charge() and moves the 1000 to the second; the total loses the 1000 when
    // the last of them goes.
    while (queue.size() > LiveDanmakuClientSync::kMaxQueuedMessages ||
           (queued_bytes > LiveDanmakuClientSync::kMaxQueuedBytes && queue.size() > 1)) {
      const Queued& old = queue.front();
      queued_bytes -= old.own_charge();
      // The memory stays alive for its next message, which takes on its charge.
      if (queue.size() > 1 && queue[1].message.block() == old.message.block())
        queue[1].block_charge += old.block_charge;
      else
        queued_bytes -= old.block_charge;
      queue.pop_front();
      ++dropped;
    }
  }

  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
};

namespace {

using RunState = LiveDanmakuClientSync::RunState;

asio::awaitable<void> run_client(std::shared_ptr<RunState> st,
                                 std::shared_ptr<LiveDanmakuClient> client) {
  try {
    if (co_await client->connect()) {
      call_each_live_callback("connect", st->setup.connect_callbacks);
      asio::steady_timer check(co_await asio::this_coro::executor);
      // Ends on a stop request or when the connection is lost; either way disconnect() runs before
      // the callbacks below.
      while (st->running && client->is_connected()) {
        check.expires_after(kCheckPeriod);
        co_await check.async_wait(asio::use_awaitable);
      }
      co_await client->disconnect();
    }
  } catch (const std::exception& e) {
    log_warning(std::string("live danmaku: run ended: ") + e.what());
  }
  // Reached after a failed connect or a caught exception too, so these callbacks can run without
  // the connect ones having run.
  call_each_live_callback("disconnect", st->setup.disconnect_callbacks);
}

void run_thread(std::shared_ptr<RunState> st) {
  {
    asio::io_context ioc;
    const LiveClientSetup& setup = st->setup;
    auto client = std::make_shared<LiveDanmakuClient>(setup.room_id, setup.uid, setup.config);
    client->set_danmu_info(setup.token, setup.host_list);
    client->set_heartbeat_period(setup.heartbeat_period);
    std::weak_ptr<RunState> weak = st;
    // The client is held by the RunState, so capturing a shared_ptr here would make a cycle that
    // keeps both alive.
    client->on_message([raw = st.get()](const LiveDanmakuMessage& m) {
      std::lock_guard lock(raw->mutex);
      raw->push(m);
    });
    client->on_popularity([raw = st.get()](std::int64_t value) {
      raw->popularity = value;
      call_each_live_callback("popularity", raw->setup.popularity_callbacks, value);
    });
    {
      std::lock_guard lock(st->mutex);
      st->client = client;
    }
    // The coroutine does its work inside run(), which returns once nothing is left to do. Its
    // parameters hold their own references to the state and the client.
    asio::co_spawn(ioc, run_client(st, client), asio::detached);
    try {
      ioc.run();
    } catch (const std::exception& e) {
      log_warning(std::string("live danmaku: event loop failed: ") + e.what());
    }
  }
  // Signalled only after the io_context is destroyed, so a join that follows has almost nothing
  // left to wait for.
  std::lock_guard lock(st->done_mutex);
  st->done = true;
  st->done_cv.notify_all();
}

}  // namespace

LiveDanmakuClientSync::LiveDanmakuClientSync(std::int64_t room_id, std::int64_t uid,
                                             std::shared_ptr<const service::NetworkConfig> config)
    : LiveClientHooks(room_id, uid, std::move(config)) {}

LiveDanmakuClientSync::~LiveDanmakuClientSync() {
  // Destroying a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) disconnect();
}

bool LiveDanmakuClientSync::connect() {
  if (state_ && state_->running) return true;
  if (!setup_.host_list.is_array() || setup_.host_list.empty()) return false;
  auto st = std::make_shared<RunState>();
  // Connect, disconnect and popularity callbacks added later do not reach this run; message
  // callbacks do, since process_messages() reads them from `setup_`.
  st->setup = setup_;
  st->setup.message_callbacks.clear();
  if (!st->setup.config) st->setup.config = service::NetworkConfig::from_environment();
  // Set before the thread starts, or run_client() could find it false and close at once.
  st->running = true;
  if (thread_.joinable()) thread_.detach();  // not reached: disconnect() joins or detaches
  state_ = st;
  thread_ = std::thread(run_thread, std::move(st));
  return true;
}

// Keeps `state_`, so queued messages and the last popularity stay readable afterwards. Called from
// a callback on the client thread it would wait out the whole limit, because `done` cannot be set
// until that callback returns.
void LiveDanmakuClientSync::disconnect() {
  if (!state_) return;
  state_->running = false;
  if (!thread_.joinable()) return;
  bool done;
  {
    std::unique_lock lock(state_->done_mutex);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wakeups.
    done = state_->done_cv.wait_for(lock, kJoinLimit, [&] { return state_->done; });
  }
  if (done) {
    thread_.join();
  } else {
    log_info("live danmaku: the client thread is still closing; it ends in the background");
    thread_.detach();
  }
}

std::vector<LiveDanmakuMessage> LiveDanmakuClientSync::get_messages() {
  std::vector<LiveDanmakuMessage> out;
  if (!state_) return out;
  std::deque<RunState::Queued> taken;
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping keeps the lock short: the client thread can push again while the messages are moved
    // out below.
    taken.swap(state_->queue);
    state_->queued_bytes = 0;
    dropped = state_->dropped;
  }
  const auto now = std::chrono::steady_clock::now();
  // Drops held back by the period are not lost: `reported_drops` stays put, so the next warning
  // includes them.
  if (dropped != state_->reported_drops && now >= state_->next_drop_report) {
    state_->next_drop_report = now + kDropReportPeriod;
    log_warning("live danmaku: " + std::to_string(dropped - state_->reported_drops) +
                " messages were dropped while the window was busy");
    state_->reported_drops = dropped;
  }
  out.reserve(taken.size());
  for (auto& q : taken) out.push_back(std::move(q.message));
  return out;
}

LiveDanmakuClientSync::QueueStats LiveDanmakuClientSync::queue_stats() const {
  QueueStats stats;
  if (!state_) return stats;
  std::lock_guard lock(state_->mutex);
  stats.messages = state_->queue.size();
  stats.bytes = state_->queued_bytes;
  stats.dropped = state_->dropped;
  return stats;
}

void LiveDanmakuClientSync::process_messages() {
  // The batch is taken before the first callback, so callbacks run without the lock and messages
  // arriving meanwhile wait for the next pump.
  for (const auto& message : get_messages())
    call_each_live_callback("message", setup_.message_callbacks, message);
}

bool LiveDanmakuClientSync::is_connected() const {
  if (!state_ || !state_->running) return false;
  std::lock_guard lock(state_->mutex);
  // Null until the client thread has stored its client; false as well while the connection is
  // still being made.
  return state_->client && state_->client->is_connected();
}

std::int64_t LiveDanmakuClientSync::popularity() const {
  return state_ ? state_->popularity.load() : 0;
}

}  // namespace vorlent::live
