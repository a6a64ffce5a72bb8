#pragma once
// The private-message poll, offered by the comments and messages feature:
// it runs while the account menu shows a logged-in account.
namespace vorlent::app {

class MessagePollPort {
 public:
  virtual ~MessagePollPort() = default;
  virtual void start_msg_poll_timer() = 0;
  virtual void stop_msg_poll_timer() = 0;
};

}  // namespace vorlent::app
