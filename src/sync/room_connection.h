#pragma once
// One connection to a watch-together room server: a WebSocket over verified
// TLS, text frames, on an event loop thread of its own. It sends the join
// frame once open, decides the join (the first of "joined", "error", a
// connection error, the close, the join timer), then sends "get_messages"
// and a heartbeat. Frames go out one at a time, in the order given.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "service/network_config.h"

namespace vorlent::sync {

// Where a room server address ("wss://host[:port]/") is dialled.
struct RoomAddress {
  bool tls = true;
  std::string host;     // name checked against the certificate
  std::string address;  // what is resolved: the host, or a pin's loopback address
  int port = 443;
  std::string host_header;  // "host" or "host:port"
};
// Nothing for an empty or malformed address, for plain ws to a host that is
// not pinned to loopback, and for anything but ws/wss.
std::optional<RoomAddress> room_address(const std::string& server, const service::NetworkConfig& config,
                                        std::string* why = nullptr);

class RoomConnection {
 public:
  struct Options {
    std::string server;
    std::shared_ptr<const service::NetworkConfig> config;
    std::string join_frame;
    std::chrono::milliseconds join_timeout{10000};
    std::chrono::milliseconds heartbeat_period{25000};
    // After joining: with nothing received for half of this, "get_members"
    // asks the server for a sign of life (its answer is not handed on); with
    // nothing for all of it, the connection is taken as lost and ends with
    // an error.
    std::chrono::milliseconds silence_limit{50000};
    // A frame not written within this (a server that stops reading but may
    // still send) ends the connection as lost, with an error.
    std::chrono::milliseconds write_limit{30000};
    // Frames queued and not yet written: until the write limit passes, a
    // server that stops reading makes send() refuse rather than grow the queue.
    std::size_t outbox_frames = 256;
    std::size_t outbox_bytes = 2 * 1024 * 1024;
  };
  // All run on the connection's thread.
  struct Handlers {
    std::function<void(const nlohmann::json& frame)> on_frame;
    // A failure of the transport (connect, TLS, read, write, a server gone
    // silent or no longer reading), once; the text is shown to the user.
    std::function<void(const std::string& error)> on_error;
    std::function<void()> on_close;
  };
  enum class JoinResult { Pending, Joined, Failed };

  // Starts connecting at once.
  RoomConnection(Options options, Handlers handlers);
  // Closes and ends the thread.
  ~RoomConnection();
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;

  // Waits for the join to be decided, at most `limit`; Pending when it is not.
  JoinResult wait_for_join(std::chrono::milliseconds limit);
  JoinResult join_result() const;
  // The WebSocket handshake completed.
  bool opened() const;
  // Open and not closing.
  bool is_open() const;
  // Queues a text frame; false with the reason when the connection is not
  // open or its outbox is full. Any thread.
  bool send(std::string text, std::string* error = nullptr);
  // The closing handshake (given at most a second), timers cancelled, the
  // thread ended. Any thread; from the connection's own thread the thread
  // ends by itself just after.
  void close();
  // The event loop thread is still running.
  bool thread_running() const;
  // The transport failure that ended the connection, if one did.
  std::string last_error() const;
  // The join timer decided the join.
  bool timed_out() const;
  // The server went silent after joining and the connection was given up.
  bool went_silent() const;
  // A frame could not be written in time and the connection was given up.
  bool write_stalled() const;
  // Frames larger than kMaxFrameBytes read and thrown away so far.
  std::size_t frames_dropped() const;
  // Frames and bytes waiting to be written, and frames refused so far
  // because the outbox was full.
  struct OutboxStats {
    std::size_t frames = 0;
    std::size_t bytes = 0;
    std::size_t refused = 0;
  };
  OutboxStats outbox() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorlent::sync
