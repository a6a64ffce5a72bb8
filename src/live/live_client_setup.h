#pragma once
// What a live danmaku client is given before it connects, the same for the
// coroutine client and its threaded wrapper: the room, the servers and their
// token, and the callbacks of each kind in the order they were registered.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "live/live_danmaku_message.h"
#include "live/live_danmaku_protocol.h"
#include "service/network_config.h"

namespace vorlent::live {

struct LiveClientSetup {
  using MessageCallback = std::function<void(const LiveDanmakuMessage&)>;
  using EventCallback = std::function<void()>;
  using PopularityCallback = std::function<void(std::int64_t)>;

  std::int64_t room_id = 0;
  std::int64_t uid = 0;
  std::shared_ptr<const service::NetworkConfig> config;
  std::string token;
  Json host_list = Json::array();
  // Between heartbeats; twice this without any received frame loses the
  // connection. Only tests shorten it.
  std::chrono::milliseconds heartbeat_period{
      std::chrono::seconds(LiveDanmakuProtocol::HEARTBEAT_INTERVAL)};
  std::vector<MessageCallback> message_callbacks;
  std::vector<EventCallback> connect_callbacks;
  std::vector<EventCallback> disconnect_callbacks;
  std::vector<PopularityCallback> popularity_callbacks;
};

// The registration half of both clients' interface.
class LiveClientHooks {
 public:
  using MessageCallback = LiveClientSetup::MessageCallback;
  using EventCallback = LiveClientSetup::EventCallback;
  using PopularityCallback = LiveClientSetup::PopularityCallback;

  // `host_list`: the DanmuInfo's servers ({host, wss_port, ...}), in order.
  void set_danmu_info(std::string token, Json host_list);
  void set_heartbeat_period(std::chrono::milliseconds period);
  void on_message(MessageCallback callback);
  void on_connect(EventCallback callback);
  void on_disconnect(EventCallback callback);
  void on_popularity(PopularityCallback callback);

 protected:
  LiveClientHooks(std::int64_t room_id, std::int64_t uid,
                  std::shared_ptr<const service::NetworkConfig> config);
  ~LiveClientHooks() = default;

  LiveClientSetup setup_;
};

// A callback that throws is logged; the ones after it still run.
void log_failed_live_callback(const char* what, const std::exception* e);

template <typename F, typename... Args>
void call_each_live_callback(const char* what, const std::vector<F>& callbacks, Args&&... args) {
  for (const auto& callback : callbacks) {
    try {
      callback(args...);
    } catch (const std::exception& e) {
      log_failed_live_callback(what, &e);
    } catch (...) {
      log_failed_live_callback(what, nullptr);
    }
  }
}

}  // namespace vorlent::live
