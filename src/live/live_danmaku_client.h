#pragma once
// One room's connection to a live danmaku server: tries the room's servers in
// order, authenticates, sends a heartbeat every 30 s and turns what arrives
// into callbacks. Every operation is a coroutine on the io_context of the
// thread that runs it; nothing reconnects.
#include <atomic>
#include <utility>  // before asio: Boost 1.74 uses std::exchange without it
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_client_setup.h"
#include "live/live_danmaku_message.h"
#include "live/live_danmaku_protocol.h"
#include "service/network_config.h"

namespace vorlent::live {

class LiveDanmakuClient : public LiveClientHooks,
                          public std::enable_shared_from_this<LiveDanmakuClient> {
 public:
  static constexpr std::size_t MAX_MESSAGE_BYTES = 16u * 1024 * 1024;

  // `config` pins hosts to loopback and names the CA file (tests, fakes).
  explicit LiveDanmakuClient(std::int64_t room_id, std::int64_t uid = 0,
                             std::shared_ptr<const service::NetworkConfig> config = nullptr);
  ~LiveDanmakuClient();
  LiveDanmakuClient(const LiveDanmakuClient&) = delete;
  LiveDanmakuClient& operator=(const LiveDanmakuClient&) = delete;

  // True once a server accepted the connection; heartbeat and reception run.
  boost::asio::awaitable<bool> connect();
  // Stops both activities, closes (at most 5 s), then the disconnect callbacks.
  boost::asio::awaitable<void> disconnect();
  // Safe from any thread.
  bool is_connected() const;
  std::int64_t popularity() const { return popularity_.load(); }

  std::int64_t room_id() const { return setup_.room_id; }
  std::int64_t uid() const { return setup_.uid; }

  // One attempt; only wss is spoken, so `use_wss` false fails at once.
  boost::asio::awaitable<bool> _connect_to_server(std::string host, int port, bool use_wss = true);
  boost::asio::awaitable<void> _send_heartbeat();
  boost::asio::awaitable<void> _receive_messages();

  std::string _build_packet(std::string_view data, int protocol_version, int operation) const;
  std::string _build_auth_packet() const;
  std::string _build_heartbeat_packet() const;
  std::vector<LivePacketEntry> _parse_packet(std::string_view data) const;

  // Where a host of the server list is dialled: a pinned host at its loopback
  // address (port 443 becomes the pin's port), any other as named.
  struct DialTarget {
    std::string address;  // host name or IP to resolve
    int port = 443;
  };
  DialTarget dial_target(const std::string& host, int port) const;

 private:
  struct Connection;
  void dispatch(std::vector<LivePacketEntry> entries);

  std::unique_ptr<Connection> connection_;  // client thread only
  std::atomic<bool> has_connection_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> popularity_{0};
  mutable std::uint64_t overfull_messages_ = 0;  // client thread only
  bool heartbeat_active_ = false;
  bool receive_active_ = false;
};

}  // namespace vorlent::live
