#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "live/live_danmaku_client_sync.h"
#include "live_test_memory.h"
#include "live_test_packets.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"

namespace vorlent::live {
namespace {

using namespace test;
using namespace std::chrono_literals;
using testing::WsTestServer;
using Action = WsTestServer::Action;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "broadcastlv.chat.bilibili.com";

// Pins each host name to a port on 127.0.0.1 and trusts the test certificate.
std::shared_ptr<const service::NetworkConfig> pins(
    std::vector<std::pair<std::string, int>> hosts) {
  Json doc = {{"ca_file", testing::test_tls().cert_file}, {"pins", Json::object()}};
  for (const auto& [host, port] : hosts) doc["pins"][host] = "127.0.0.1:" + std::to_string(port);
  return service::NetworkConfig::from_json_text(doc.dump());
}

Json server_list(std::vector<Json> entries) { return Json(std::move(entries)); }

WsTestServer::Script replies_to_auth(WsTestServer::Actions after_auth) {
  WsTestServer::Script script;
  script.on_frame = [after_auth](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? after_auth : WsTestServer::Actions{};
  };
  return script;
}

template <typename F>
bool eventually(F&& done, std::chrono::milliseconds limit, LiveDanmakuClientSync* pump = nullptr) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pump) pump->process_messages();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Counters the callbacks write from the client thread; shared so that a run
// outliving its wrapper still writes to live memory.
struct Events {
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::atomic<std::int64_t> last_popularity{-1};
  std::atomic<bool> popularity_on_test_thread{false};
  std::atomic<Clock::rep> disconnect_at{0};
};

void watch(LiveDanmakuClientSync& client, const std::shared_ptr<Events>& events) {
  client.on_connect([events] { ++events->connects; });
  client.on_disconnect([events] {
    events->disconnect_at = Clock::now().time_since_epoch().count();
    ++events->disconnects;
  });
}

TEST(LiveDanmakuClientSync, ReceivesBatchesInOrderWithHeartbeatAndPopularity) {
  WsTestServer server(replies_to_auth({
      Action::send(connect_reply()),
      Action::send(brotli_batch(danmaku(1) + danmaku(2) + danmaku(3))),
      Action::send(zlib_batch(danmaku(4) + danmaku(5) + danmaku(6))),
      Action::send_text("text frames carry nothing"),
      Action::send(popularity(4321) + brotli_batch(danmaku(7) + danmaku(8) + danmaku(9))),
  }));
  auto events = std::make_shared<Events>();
  const auto test_thread = std::this_thread::get_id();
  LiveDanmakuClientSync client(1000, 77, pins({{kHost, server.port()}}));
  watch(client, events);
  std::vector<std::string> seen;
  client.on_message([&seen](const LiveDanmakuMessage& m) {
    seen.push_back("a" + m.data()["n"].dump());
  });
  client.on_message([&seen](const LiveDanmakuMessage& m) {
    seen.push_back("b" + m.data()["n"].dump());
  });
  client.on_popularity([events, test_thread](std::int64_t value) {
    events->last_popularity = value;
    events->popularity_on_test_thread = std::this_thread::get_id() == test_thread;
  });
  client.set_danmu_info("tok", server_list({{{"host", kHost}}}));

  ASSERT_TRUE(client.connect());
  EXPECT_TRUE(client.connect());  // a run is going: nothing new starts
  ASSERT_TRUE(eventually([&] { return seen.size() == 18; }, 10s, &client));
  std::vector<std::string> expected;
  for (int n = 1; n <= 9; ++n) {
    expected.push_back("a" + std::to_string(n));
    expected.push_back("b" + std::to_string(n));
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(eventually([&] { return events->last_popularity == 4321; }, 5s));
  EXPECT_FALSE(events->popularity_on_test_thread);
  EXPECT_EQ(client.popularity(), 4321);
  EXPECT_EQ(events->connects, 1);
  EXPECT_TRUE(client.is_connected());

  ASSERT_TRUE(server.wait_for_frames(0, 2, 5s));
  const auto frames = server.frames(0);
  EXPECT_EQ(frames[0].data, build_live_auth_packet(77, 1000, "tok"));
  EXPECT_FALSE(frames[0].text);
  EXPECT_EQ(frames[1].data, build_live_heartbeat_packet());
  EXPECT_LT(frames[1].at - frames[0].at, 1s);  // the first heartbeat goes out at once

  client.disconnect();
  EXPECT_FALSE(client.is_connected());
  EXPECT_EQ(events->disconnects, 1);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_TRUE(server.wait_for_close(0, 2s));  // the closing handshake reached the server
}

TEST(LiveDanmakuClientSync, EmptyServerListStartsNothing) {
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000);
  watch(client, events);
  EXPECT_FALSE(client.connect());
  client.set_danmu_info("tok", Json::array());
  EXPECT_FALSE(client.connect());
  EXPECT_FALSE(client.is_connected());
  client.disconnect();
  EXPECT_EQ(events->disconnects, 0);
}

TEST(LiveDanmakuClientSync, EntryWithoutPortUses443AndEmptyHostIsSkipped) {
  WsTestServer server(replies_to_auth({Action::send(connect_reply())}));
  auto events = std::make_shared<Events>();
  // 443 maps to the pin's port; any other port stays on the pin's address, so
  // the second client reaches the server only through its wss_port.
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  watch(client, events);
  client.set_danmu_info("", server_list({{{"host", ""}, {"wss_port", 1}},
                                         {{"port", 2243}},
                                         {{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  EXPECT_TRUE(eventually([&] { return events->connects == 1; }, 10s));
  EXPECT_EQ(server.connections(), 1u);
  client.disconnect();

  LiveDanmakuClientSync other(1000, 0, pins({{"other.chat.bilibili.com", 1}}));
  auto other_events = std::make_shared<Events>();
  watch(other, other_events);
  other.set_danmu_info("", server_list({{{"host", "other.chat.bilibili.com"},
                                         {"wss_port", server.port()}}}));
  ASSERT_TRUE(other.connect());
  EXPECT_TRUE(eventually([&] { return other_events->connects == 1; }, 10s));
  EXPECT_EQ(server.connections(), 2u);
}

TEST(LiveDanmakuClientSync, SilentServerIsGivenUpAfterTenSeconds) {
  WsTestServer silent(replies_to_auth({Action::silent()}));
  WsTestServer good(replies_to_auth({Action::send(connect_reply())}));
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(
      1000, 0, pins({{"silent.chat.bilibili.com", silent.port()}, {kHost, good.port()}}));
  watch(client, events);
  client.set_danmu_info("", server_list({{{"host", "silent.chat.bilibili.com"}},
                                         {{"host", kHost}}}));
  const auto start = Clock::now();
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->connects == 1; }, 20s));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 10s);
  EXPECT_LT(waited, 14s);
  EXPECT_EQ(silent.connections(), 1u);
  EXPECT_EQ(good.connections(), 1u);
}

TEST(LiveDanmakuClientSync, ServerClosingAfterAuthEndsTheRunOnce) {
  WsTestServer server(replies_to_auth({Action::send(connect_reply()), Action::wait(300ms),
                                       Action::close()}));
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  watch(client, events);
  client.set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->disconnects == 1; }, 5s));
  ASSERT_TRUE(server.wait_for_close(0, 1s));
  const auto closed = *server.closed_at(0);
  const Clock::time_point ended{Clock::duration(events->disconnect_at.load())};
  EXPECT_LT(ended - closed, 500ms);  // the 0.1 s check plus a loaded machine
  EXPECT_EQ(events->connects, 1);
  EXPECT_FALSE(client.is_connected());
  // Nothing reconnects, and connect starts nothing until disconnect.
  EXPECT_TRUE(client.connect());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server.tcp_connections(), 1u);
  EXPECT_EQ(events->disconnects, 1);
  client.disconnect();
  ASSERT_TRUE(client.connect());  // a fresh run
  EXPECT_TRUE(server.wait_for_connections(2, 5s));
  client.disconnect();
}

TEST(LiveDanmakuClientSync, EveryServerClosingGivesOneDisconnectAndNoConnect) {
  WsTestServer first(replies_to_auth({Action::close()}));
  WsTestServer second(replies_to_auth({Action::drop()}));
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000, 0,
                               pins({{"a.chat.bilibili.com", first.port()},
                                     {"b.chat.bilibili.com", second.port()}}));
  watch(client, events);
  client.set_danmu_info("", server_list({{{"host", "a.chat.bilibili.com"}},
                                         {{"host", "b.chat.bilibili.com"}}}));
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->disconnects == 1; }, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events->connects, 0);
  EXPECT_EQ(events->disconnects, 1);
  EXPECT_EQ(first.tcp_connections(), 1u);
  EXPECT_EQ(second.tcp_connections(), 1u);
}

TEST(LiveDanmakuClientSync, DisconnectIsBoundedWhenTheCloseIsNeverAnswered) {
  auto server = std::make_unique<WsTestServer>(
      replies_to_auth({Action::send(connect_reply()), Action::silent()}));
  auto events = std::make_shared<Events>();
  auto client = std::make_unique<LiveDanmakuClientSync>(1000, 0, pins({{kHost, server->port()}}));
  watch(*client, events);
  client->set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client->connect());
  ASSERT_TRUE(eventually([&] { return events->connects == 1; }, 10s));
  const auto start = Clock::now();
  client->disconnect();
  EXPECT_LT(Clock::now() - start, 5300ms);
  // The wrapper goes while its thread may still be closing; the thread keeps
  // what it needs and finishes on its own.
  client.reset();
  EXPECT_TRUE(eventually([&] { return events->disconnects == 1; }, 7s));
}

TEST(LiveDanmakuClientSync, WrongCertificateNameFailsThatAttemptOnly) {
  WsTestServer wrong(replies_to_auth({Action::send(connect_reply())}));
  WsTestServer good(replies_to_auth({Action::send(connect_reply())}));
  auto events = std::make_shared<Events>();
  // The test certificate does not name this host.
  LiveDanmakuClientSync client(
      1000, 0, pins({{"danmaku.example.net", wrong.port()}, {kHost, good.port()}}));
  watch(client, events);
  client.set_danmu_info("", server_list({{{"host", "danmaku.example.net"}}, {{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->connects == 1; }, 10s));
  EXPECT_EQ(wrong.tcp_connections(), 1u);
  EXPECT_EQ(wrong.connections(), 0u);  // no WebSocket over the unverified TLS
  EXPECT_EQ(good.connections(), 1u);
}

TEST(LiveDanmakuClientSync, MessageOverSixteenMebibytesEndsTheConnection) {
  const std::string huge =
      message(R"({"cmd":"BIG","pad":")" + std::string(16u * 1024 * 1024, 'x') + "\"}");
  WsTestServer server(replies_to_auth({Action::send(connect_reply()), Action::send(huge)}));
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  watch(client, events);
  int messages = 0;
  client.on_message([&messages](const LiveDanmakuMessage&) { ++messages; });
  client.set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->disconnects == 1; }, 15s, &client));
  EXPECT_EQ(events->connects, 1);
  EXPECT_EQ(messages, 0);
  EXPECT_FALSE(client.is_connected());
}

TEST(LiveDanmakuClientSync, ThrowingCallbacksLeaveTheOthersRunning) {
  WsTestServer server(replies_to_auth({Action::send(connect_reply()),
                                       Action::send(popularity(9) + danmaku(1) + danmaku(2)),
                                       Action::wait(200ms), Action::close()}));
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  client.on_connect([] { throw std::runtime_error("connect"); });
  client.on_disconnect([] { throw 5; });
  client.on_popularity([](std::int64_t) { throw std::runtime_error("popularity"); });
  client.on_message([](const LiveDanmakuMessage&) { throw std::runtime_error("message"); });
  watch(client, events);
  client.on_popularity([events](std::int64_t v) { events->last_popularity = v; });
  std::vector<int> seen;
  client.on_message([&seen](const LiveDanmakuMessage& m) { seen.push_back(m.data()["n"]); });
  client.set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(eventually([&] { return events->disconnects == 1; }, 10s));
  client.process_messages();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(events->connects, 1);
  EXPECT_EQ(events->last_popularity, 9);
}

// The window stops pumping while the server floods: the queue keeps the
// newest messages within its caps and counts the others as dropped. A
// popularity packet after each WebSocket message marks when the client
// thread was done with it.
TEST(LiveDanmakuClientSync, StalledPumpKeepsTheNewestWithinTheCaps) {
  // The queue's bound and one message in the making, with room to spare.
  constexpr long kQueuePeakKb = 2 * static_cast<long>(LiveDanmakuClientSync::kMaxQueuedBytes / 1024);
  struct Case {
    const char* name;
    std::vector<std::string> packets;  // one WebSocket message each
    int messages;                      // what the parser takes of them, numbered 1 on
    std::size_t kept_alive_each;       // bytes each queued message must be charged at least
    long peak_kb = kQueuePeakKb;       // most the resident peak may rise
    bool drops = true;                 // more than the queue keeps
  };
  std::vector<Case> cases;
  {
    Case c{"by count: small danmaku", {}, 25000, 0};
    for (int first = 1; first <= c.messages; first += 500) {
      std::string inner;
      for (int n = first; n < first + 500; ++n) inner += danmaku(n);
      c.packets.push_back(zlib_batch(inner));
    }
    cases.push_back(std::move(c));
  }
  {
    // Each message shares its batch with a large entry that has no cmd: the
    // batch is what the queued message keeps alive.
    const std::size_t pad = 3u << 20;
    Case c{"by bytes: messages pinning large batches", {}, 40, pad};
    const std::string filler = message(R"({"pad":")" + std::string(pad, 'x') + "\"}");
    for (int n = 1; n <= c.messages; ++n) c.packets.push_back(zlib_batch(filler + danmaku(n)));
    cases.push_back(std::move(c));
  }
  {
    // A few kilobytes on the wire that unfold into 200,000 messages: the
    // parser takes the first MAX_ENTRIES of each and drops the rest unread.
    constexpr int kBatches = 4, kEach = 200000;
    Case c{"tiny messages: a huge count in one batch", {}, kBatches * static_cast<int>(P::MAX_ENTRIES), 0};
    for (int b = 0; b < kBatches; ++b) {
      std::string inner;
      for (int i = 1; i <= kEach; ++i) {
        int n = i <= static_cast<int>(P::MAX_ENTRIES) ? b * static_cast<int>(P::MAX_ENTRIES) + i : 0;
        inner += message(R"({"cmd":"X","n":)" + std::to_string(n) + "}");
      }
      c.packets.push_back(zlib_batch(inner));
    }
    cases.push_back(std::move(c));
  }
  {
    // A batch of MAX_ENTRIES batches of one tiny message each: what the
    // message's records and bytes hold is the bound, however many batches
    // they came in. Alone it all fits in the queue.
    constexpr int kEach = static_cast<int>(P::MAX_ENTRIES);
    Case c{"nested tiny batches: one message", {nested_tiny_batches(1, kEach)}, kEach, 0};
    c.peak_kb = 16 * 1024;
    c.drops = false;
    cases.push_back(std::move(c));
  }
  {
    // Eight of them: the queue keeps the newest by count, and what they
    // hold stays a few blocks' worth.
    constexpr int kMessages = 8, kEach = static_cast<int>(P::MAX_ENTRIES);
    Case c{"nested tiny batches: a flood", {}, kMessages * kEach, 0};
    for (int m = 0; m < kMessages; ++m) c.packets.push_back(nested_tiny_batches(m * kEach + 1, kEach));
    c.peak_kb = 32 * 1024;
    cases.push_back(std::move(c));
  }
  constexpr std::uint32_t kMarkerBase = 7000000;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer::Actions flood{Action::send(connect_reply())};
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
      flood.push_back(Action::send(std::move(c.packets[i])));
      flood.push_back(Action::send(popularity(kMarkerBase + static_cast<std::uint32_t>(i))));
    }
    WsTestServer server(replies_to_auth(flood));
    LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
    std::mutex marks_m;
    std::vector<Clock::time_point> marks;  // when each marker was read
    Clock::time_point connected_at{};
    client.on_popularity([&](std::int64_t v) {
      std::lock_guard lock(marks_m);
      if (v >= kMarkerBase) marks.push_back(Clock::now());
    });
    client.on_connect([&] {
      std::lock_guard lock(marks_m);
      connected_at = Clock::now();
    });
    std::vector<int> seen;
    client.on_message([&seen](const LiveDanmakuMessage& m) { seen.push_back(m.data()["n"]); });
    client.set_danmu_info("", server_list({{{"host", kHost}}}));
    const long resident_before = resident_after_trim();
    reset_peak();
    ASSERT_TRUE(client.connect());
    // No pumping until every message has been read.
    ASSERT_TRUE(eventually(
        [&] {
          std::lock_guard lock(marks_m);
          return marks.size() == c.packets.size();
        },
        60s));
    const auto stats = client.queue_stats();
    EXPECT_EQ(stats.messages + stats.dropped, static_cast<std::size_t>(c.messages));
    EXPECT_LE(stats.messages, LiveDanmakuClientSync::kMaxQueuedMessages);
    EXPECT_LE(stats.bytes, LiveDanmakuClientSync::kMaxQueuedBytes);
    EXPECT_GE(stats.bytes, stats.messages * c.kept_alive_each);
    EXPECT_EQ(stats.dropped > 0, c.drops);
    EXPECT_TRUE(client.is_connected());
    if (const long peak = status_kb("VmHWM"); kPeakIsOurs && peak > 0) {
      EXPECT_LT(peak - resident_before, c.peak_kb);
    }
    {
      // One WebSocket message is work of bounded size: far below a second
      // on an idle machine, whatever it unfolds into.
      std::lock_guard lock(marks_m);
      auto previous = connected_at;
      for (auto at : marks) {
        EXPECT_LT(at - previous, 5s);
        previous = at;
      }
    }

    client.process_messages();
    ASSERT_EQ(seen.size(), stats.messages);
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], c.messages - static_cast<int>(seen.size()) + 1 + static_cast<int>(i));
    const auto after = client.queue_stats();
    EXPECT_EQ(after.messages, 0u);
    EXPECT_EQ(after.bytes, 0u);
    EXPECT_EQ(after.dropped, stats.dropped);
    client.disconnect();
  }
}

// A server that answers heartbeats keeps the connection however long it is
// otherwise quiet; once it answers nothing, the connection ends as a closed
// one does, about two heartbeats later.
TEST(LiveDanmakuClientSync, ServerThatStopsAnsweringIsLostAfterTwoHeartbeats) {
  constexpr std::size_t kAnswered = 8;
  WsTestServer::Script script;
  script.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    if (index == 0) return WsTestServer::Actions{Action::send(connect_reply())};
    if (index <= kAnswered)
      return WsTestServer::Actions{Action::send(popularity(static_cast<std::uint32_t>(index)))};
    return WsTestServer::Actions{Action::silent()};
  };
  WsTestServer server(script);
  auto events = std::make_shared<Events>();
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  watch(client, events);
  client.on_popularity([events](std::int64_t v) { events->last_popularity = v; });
  client.set_heartbeat_period(300ms);
  client.set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  // The auth and kAnswered heartbeats: far more than two periods went by.
  ASSERT_TRUE(server.wait_for_frames(0, 1 + kAnswered + 1, 20s));
  EXPECT_EQ(events->disconnects, 0);
  ASSERT_TRUE(eventually([&] { return events->disconnects == 1; }, 20s));
  EXPECT_FALSE(client.is_connected());
  EXPECT_EQ(events->connects, 1);
  EXPECT_EQ(events->last_popularity, static_cast<std::int64_t>(kAnswered));
  // Nothing reconnects.
  EXPECT_EQ(server.tcp_connections(), 1u);
  client.disconnect();
  EXPECT_EQ(events->disconnects, 1);
}

TEST(LiveDanmakuClientSync, GetMessagesTakesTheQueue) {
  WsTestServer server(replies_to_auth({Action::send(connect_reply()),
                                       Action::send(danmaku(1) + danmaku(2, "二"))}));
  LiveDanmakuClientSync client(1000, 0, pins({{kHost, server.port()}}));
  client.set_danmu_info("", server_list({{{"host", kHost}}}));
  ASSERT_TRUE(client.connect());
  std::vector<LiveDanmakuMessage> got;
  ASSERT_TRUE(eventually(
      [&] {
        for (auto& m : client.get_messages()) got.push_back(m);
        return got.size() >= 2;
      },
      10s));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].get_danmaku_text(), "二");
  EXPECT_TRUE(client.get_messages().empty());
  client.disconnect();
}

}  // namespace
}  // namespace vorlent::live
