// The bound on the program's waiting speech, as plain state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/speech_queue.h"

using vorlent::platform::SpeechQueue;

TEST(SpeechQueue, KeepsTheNewestFewAndLogsDropsAtPowersOfTwo) {
  SpeechQueue q;
  std::vector<std::size_t> logged;
  for (int i = 0; i < 200; ++i)
    if (auto n = q.push(std::to_string(i))) logged.push_back(*n);
  EXPECT_EQ(q.waiting(), SpeechQueue::kWaitingLimit);
  EXPECT_EQ(q.drops(), 200 - SpeechQueue::kWaitingLimit);
  EXPECT_EQ(logged, (std::vector<std::size_t>{1, 2, 4, 8, 16, 32, 64, 128}));
  std::vector<std::string> order;
  while (auto t = q.next()) {
    order.push_back(*t);
    q.sent(static_cast<int>(order.size()));
    EXPECT_FALSE(q.next()) << "one in the service at a time";
    EXPECT_TRUE(q.finished(order.size()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"196", "197", "198", "199"}));
}

// The service's thread can tell an end before the sender learnt the id; an
// end of another message frees nothing; a refused send or a clear while
// sending leaves nothing in flight.
TEST(SpeechQueue, InFlightFollowsTheServiceWhateverTheOrder) {
  struct Case {
    const char* name;
    int id;               // what the service answered
    bool end_first;       // its end came before the answer
    bool clear_meanwhile; // an interrupt while it was sent
    bool in_flight;       // after sent()
  };
  const Case cases[] = {
      {"answer, then end", 7, false, false, true},
      {"end before the answer", 7, true, false, false},
      {"refused", -1, false, false, false},
      {"interrupted while sent", 7, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechQueue q;
    q.push("a");
    q.push("b");
    ASSERT_EQ(q.next(), "a");
    EXPECT_TRUE(q.in_flight());
    EXPECT_FALSE(q.finished(3)) << "another message";
    if (c.end_first) {
      EXPECT_FALSE(q.finished(static_cast<std::size_t>(c.id)));
    }
    if (c.clear_meanwhile) q.clear();
    q.sent(c.id);
    EXPECT_EQ(q.in_flight(), c.in_flight);
    if (c.in_flight) {
      EXPECT_TRUE(q.in_flight(7));
      EXPECT_FALSE(q.next());
      EXPECT_TRUE(q.finished(7));
    }
    EXPECT_EQ(q.next(), c.clear_meanwhile ? std::nullopt : std::optional<std::string>("b"));
  }
}
