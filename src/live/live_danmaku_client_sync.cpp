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

template <typename F, typename... Args>
void guarded(const char* what, const F& callback, Args&&... args) {
  try {
    callback(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    log_warning(std::string("live danmaku: a ") + what + " callback failed: " + e.what());
  } catch (...) {
    log_warning(std::string("live danmaku: a ") + what + " callback failed");
  }
}
}  // namespace

struct LiveDanmakuClientSync::RunState {
  std::int64_t room_id = 0;
  std::int64_t uid = 0;
  std::shared_ptr<const service::NetworkConfig> config;
  std::string token;
  Json host_list;
  std::vector<EventCallback> connect_callbacks;
  std::vector<EventCallback> disconnect_callbacks;
  std::vector<PopularityCallback> popularity_callbacks;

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
      for (const auto& cb : st->connect_callbacks) guarded("connect", cb);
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
  for (const auto& cb : st->disconnect_callbacks) guarded("disconnect", cb);
}

void run_thread(std::shared_ptr<RunState> st) {
  {
    asio::io_context ioc;
    auto client = std::make_shared<LiveDanmakuClient>(st->room_id, st->uid, st->config);
    client->set_danmu_info(st->token, st->host_list);
    std::weak_ptr<RunState> weak = st;
    client->on_message([raw = st.get()](const LiveDanmakuMessage& m) {
      std::lock_guard lock(raw->mutex);
      raw->queue.push_back(m);
    });
    client->on_popularity([raw = st.get()](std::int64_t value) {
      raw->popularity = value;
      for (const auto& cb : raw->popularity_callbacks) guarded("popularity", cb, value);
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
    : room_id_(room_id), uid_(uid), config_(std::move(config)), host_list_(Json::array()) {}

LiveDanmakuClientSync::~LiveDanmakuClientSync() {
  if (thread_.joinable()) disconnect();
}

void LiveDanmakuClientSync::set_danmu_info(std::string token, Json host_list) {
  token_ = std::move(token);
  host_list_ = std::move(host_list);
}

void LiveDanmakuClientSync::on_message(MessageCallback callback) {
  message_callbacks_.push_back(std::move(callback));
}
void LiveDanmakuClientSync::on_connect(EventCallback callback) {
  connect_callbacks_.push_back(std::move(callback));
}
void LiveDanmakuClientSync::on_disconnect(EventCallback callback) {
  disconnect_callbacks_.push_back(std::move(callback));
}
void LiveDanmakuClientSync::on_popularity(PopularityCallback callback) {
  popularity_callbacks_.push_back(std::move(callback));
}

bool LiveDanmakuClientSync::connect() {
  if (state_ && state_->running) return true;
  if (!host_list_.is_array() || host_list_.empty()) return false;
  auto st = std::make_shared<RunState>();
  st->room_id = room_id_;
  st->uid = uid_;
  st->config = config_ ? config_ : service::NetworkConfig::from_environment();
  st->token = token_;
  st->host_list = host_list_;
  st->connect_callbacks = connect_callbacks_;
  st->disconnect_callbacks = disconnect_callbacks_;
  st->popularity_callbacks = popularity_callbacks_;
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
    for (const auto& cb : message_callbacks_) guarded("message", cb, message);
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
