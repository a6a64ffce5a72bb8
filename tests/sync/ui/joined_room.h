#pragma once
// A room server on loopback that answers the first frame of every
// connection with "joined", and the main window's room pointed at it, quiet
// (no sounds, no speech, a heartbeat that never comes in a test's time).
#include <chrono>
#include <memory>
#include <string>

#include "support/fake_service.h"
#include "support/ws_test_server.h"
#include "sync/ui/sync_feature.h"

namespace vorlent::testing {

inline std::unique_ptr<WsTestServer> room_server_joining_all() {
  WsTestServer::Script s;
  s.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? WsTestServer::Actions{WsTestServer::Action::send_text(R"({"type": "joined", "userCount": 2})")}
                      : WsTestServer::Actions{};
  };
  return std::make_unique<WsTestServer>(s);
}

inline void point_room_at(app::SyncFeature& room, FakeService& fake, int port) {
  room.heartbeat_period = std::chrono::seconds(60);
  room.play_sound = [](const std::string&) {};
  room.speak = [](const std::string&) {};
  room.network_config = [&fake, port] {
    auto c = std::make_shared<service::NetworkConfig>(*fake.config());
    c->sync_server = "wss://sync.vorlent.test/";
    c->pins["sync.vorlent.test"] = "127.0.0.1:" + std::to_string(port);
    return std::shared_ptr<const service::NetworkConfig>(c);
  };
}

}  // namespace vorlent::testing
