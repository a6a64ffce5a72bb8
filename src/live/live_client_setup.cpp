/*
 * Collects the room, servers, token, heartbeat period and callbacks in one setup object, which a
 * client built on this class reads when it connects and dispatches.
 */
#include "live/live_client_setup.h"

#include "common/log.h"

namespace vorlent::live {

LiveClientHooks::LiveClientHooks(std::int64_t room_id, std::int64_t uid,
                                 std::shared_ptr<const service::NetworkConfig> config) {
  setup_.room_id = room_id;
  setup_.uid = uid;
  setup_.config = std::move(config);
}

// Both values are replaced together, since the token is sent to the servers of this list.
void LiveClientHooks::set_danmu_info(std::string token, Json host_list) {
  setup_.token = std::move(token);
  setup_.host_list = std::move(host_list);
}

void LiveClientHooks::set_heartbeat_period(std::chrono::milliseconds period) {
  setup_.heartbeat_period = period;
}

// Callbacks are appended, so registering the same one twice makes it run twice; there is no
// removal.
void LiveClientHooks::on_message(MessageCallback callback) {
  setup_.message_callbacks.push_back(std::move(callback));
}
void LiveClientHooks::on_connect(EventCallback callback) {
  setup_.connect_callbacks.push_back(std::move(callback));
}
void LiveClientHooks::on_disconnect(EventCallback callback) {
  setup_.disconnect_callbacks.push_back(std::move(callback));
}
void LiveClientHooks::on_popularity(PopularityCallback callback) {
  setup_.popularity_callbacks.push_back(std::move(callback));
}

// `e` is null when something other than a std::exception was thrown, and the log line then carries
// no detail.
void log_failed_live_callback(const char* what, const std::exception* e) {
  log_warning(std::string("live danmaku: a ") + what + " callback failed" +
              (e ? std::string(": ") + e->what() : std::string()));
}

}  // namespace vorlent::live
