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
#include <mutex>

#include "common/log.h"
#include "live/live_danmaku_client.h"

namespace vorlent::live {

namespace asio = boost::asio;

namespace {
constexpr auto kCheckPeriod = std::chrono::milliseconds(100);
constexpr auto kJoinLimit = std::chrono::seconds(5);

}  // namespace

struct LiveDanmakuClientSync::RunState {
  // A copy taken at connect(), without the message callbacks: those run on
  // the pumping thread.
  LiveClientSetup setup;

  std::atomic<bool> running{false};
  std::atomic<std::int64_t> popularity{0};

  mutable std::mutex mutex;  // guards queue and client
  std::vector<LiveDanmakuMessage> queue;
  std::shared_ptr<LiveDanmakuClient> client;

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
      while (st->running && client->is_connected()) {
        check.expires_after(kCheckPeriod);
        co_await check.async_wait(asio::use_awaitable);
      }
      co_await client->disconnect();
    }
  } catch (const std::exception& e) {
    log_warning(std::string("live danmaku: run ended: ") + e.what());
  }
  call_each_live_callback("disconnect", st->setup.disconnect_callbacks);
}

void run_thread(std::shared_ptr<RunState> st) {
  {
    asio::io_context ioc;
    const LiveClientSetup& setup = st->setup;
    auto client = std::make_shared<LiveDanmakuClient>(setup.room_id, setup.uid, setup.config);
    client->set_danmu_info(setup.token, setup.host_list);
    std::weak_ptr<RunState> weak = st;
    client->on_message([raw = st.get()](const LiveDanmakuMessage& m) {
      std::lock_guard lock(raw->mutex);
      raw->queue.push_back(m);
    });
    client->on_popularity([raw = st.get()](std::int64_t value) {
      raw->popularity = value;
      call_each_live_callback("popularity", raw->setup.popularity_callbacks, value);
    });
    {
      std::lock_guard lock(st->mutex);
      st->client = client;
    }
    asio::co_spawn(ioc, run_client(st, client), asio::detached);
    try {
      ioc.run();
    } catch (const std::exception& e) {
      log_warning(std::string("live danmaku: event loop failed: ") + e.what());
    }
  }
  std::lock_guard lock(st->done_mutex);
  st->done = true;
  st->done_cv.notify_all();
}

}  // namespace

LiveDanmakuClientSync::LiveDanmakuClientSync(std::int64_t room_id, std::int64_t uid,
                                             std::shared_ptr<const service::NetworkConfig> config)
    : LiveClientHooks(room_id, uid, std::move(config)) {}

LiveDanmakuClientSync::~LiveDanmakuClientSync() {
  if (thread_.joinable()) disconnect();
}

bool LiveDanmakuClientSync::connect() {
  if (state_ && state_->running) return true;
  if (!setup_.host_list.is_array() || setup_.host_list.empty()) return false;
  auto st = std::make_shared<RunState>();
  st->setup = setup_;
  st->setup.message_callbacks.clear();
  if (!st->setup.config) st->setup.config = service::NetworkConfig::from_environment();
  st->running = true;
  if (thread_.joinable()) thread_.detach();  // not reached: disconnect() joins or detaches
  state_ = st;
  thread_ = std::thread(run_thread, std::move(st));
  return true;
}

void LiveDanmakuClientSync::disconnect() {
  if (!state_) return;
  state_->running = false;
  if (!thread_.joinable()) return;
  bool done;
  {
    std::unique_lock lock(state_->done_mutex);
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
  std::lock_guard lock(state_->mutex);
  out.swap(state_->queue);
  return out;
}

void LiveDanmakuClientSync::process_messages() {
  for (const auto& message : get_messages())
    call_each_live_callback("message", setup_.message_callbacks, message);
}

bool LiveDanmakuClientSync::is_connected() const {
  if (!state_ || !state_->running) return false;
  std::lock_guard lock(state_->mutex);
  return state_->client && state_->client->is_connected();
}

std::int64_t LiveDanmakuClientSync::popularity() const {
  return state_ ? state_->popularity.load() : 0;
}

}  // namespace vorlent::live
