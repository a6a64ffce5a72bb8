#pragma once
// The live danmaku client as the window uses it: a run on a thread of its own
// with its own io_context, and a queue of received messages that the window
// pumps every 100 ms. Connect, disconnect and popularity callbacks run on the
// client thread; message callbacks on the thread that calls
// process_messages().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live/live_client_setup.h"
#include "live/live_danmaku_message.h"
#include "service/network_config.h"

namespace vorlent::live {

class LiveDanmakuClientSync : public LiveClientHooks {
 public:
  // The queue between two pumps: a window that falls behind loses the
  // oldest messages rather than memory without end.
  static constexpr std::size_t kMaxQueuedMessages = 10000;
  static constexpr std::size_t kMaxQueuedBytes = 64u * 1024 * 1024;
  struct QueueStats {
    std::size_t messages = 0;
    std::size_t bytes = 0;       // what the queued messages keep alive
    std::uint64_t dropped = 0;   // since connect()
  };

  explicit LiveDanmakuClientSync(std::int64_t room_id, std::int64_t uid = 0,
                                 std::shared_ptr<const service::NetworkConfig> config = nullptr);
  // Ends a run that is still going (at most 5 s) and never leaves a joinable
  // thread behind.
  ~LiveDanmakuClientSync();
  LiveDanmakuClientSync(const LiveDanmakuClientSync&) = delete;
  LiveDanmakuClientSync& operator=(const LiveDanmakuClientSync&) = delete;

  // Returns at once: true when a run was started now or earlier (and not
  // ended by disconnect), false for an empty server list.
  bool connect();
  // Ends the run; waits for the client thread at most 5 s.
  void disconnect();
  std::vector<LiveDanmakuMessage> get_messages();
  void process_messages();
  bool is_connected() const;
  std::int64_t popularity() const;
  QueueStats queue_stats() const;

  struct RunState;

 private:
  // Everything the client thread touches lives here, so a thread that
  // outlives disconnect() or this object never reaches freed memory.
  std::shared_ptr<RunState> state_;
  std::thread thread_;
};

}  // namespace vorlent::live
