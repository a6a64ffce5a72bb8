#pragma once
// The unread private-message check of the main window, started and stopped
// by the account menu with the login state.

namespace vorlent::app {

class MessagePollPort {
 public:
  virtual ~MessagePollPort() = default;
  virtual void start_msg_poll_timer() = 0;
  virtual void stop_msg_poll_timer() = 0;
};

}  // namespace vorlent::app
