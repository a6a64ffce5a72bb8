// The room connection against a real TLS WebSocket server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/test_tls.h"
#include "support/ws_test_server.h"
#include "sync/room_connection.h"
#include "sync/sync_frames.h"

namespace vorlent::sync {
namespace {

using namespace std::chrono_literals;
using testing::WsTestServer;
using Action = WsTestServer::Action;
using Result = RoomConnection::JoinResult;

// The wss addresses in these tests name this host without a port; the pin made by config_for
// supplies both the loopback address and the test server's port.
constexpr const char* kServerHost = "sync.vorlent.test";

std::shared_ptr<const service::NetworkConfig> config_for(int port, bool trust_test_ca = true) {
  Json doc = {{"pins", {{kServerHost, "127.0.0.1:" + std::to_string(port)}}}};
  // Without this entry the server's test certificate has no trusted issuer, and the untrusted
  // certificate case depends on that.
  if (trust_test_ca) doc["ca_file"] = testing::test_tls().cert_file;
  return service::NetworkConfig::from_json_text(doc.dump());
}

// Answers the first frame (the join) with `reply`.
WsTestServer::Script answer_join(WsTestServer::Actions reply) {
  WsTestServer::Script s;
  // The reply is captured by value because the server calls this after answer_join has returned.
  // Index 0 is the join; the frames that follow it, such as get_messages and heartbeats, get an
  // empty list and so no answer.
  s.on_frame = [reply](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? reply : WsTestServer::Actions{};
  };
  return s;
}

// What the handlers have reported so far. The mutex guards both vectors, while closes is atomic
// and is read without it.
struct Seen {
  std::mutex m;
  std::vector<Json> frames;
  std::vector<std::string> errors;
  std::atomic<int> closes{0};
};

// Each handler holds its own shared_ptr, so the record lives as long as the connection may still
// call them, whichever of the two the test lets go first.
RoomConnection::Handlers record(const std::shared_ptr<Seen>& seen) {
  RoomConnection::Handlers h;
  h.on_frame = [seen](const Json& f) {
    std::lock_guard l(seen->m);
    seen->frames.push_back(f);
  };
  h.on_error = [seen](const std::string& e) {
    std::lock_guard l(seen->m);
    seen->errors.push_back(e);
  };
  h.on_close = [seen] { ++seen->closes; };
  return h;
}

RoomConnection::Options options(std::string server, std::shared_ptr<const service::NetworkConfig> c,
                                std::chrono::milliseconds join_timeout = 5000ms) {
  RoomConnection::Options o;
  o.server = std::move(server);
  o.config = std::move(c);
  o.join_frame = join_frame("abc", "\xE5\xB0\x8F\xE6\x98\x8E", "2");
  o.join_timeout = join_timeout;
  // Short enough for a test to see several beats within its wait, and far enough above the 100 ms
  // that the first test demands between two of them to leave 50 ms for jitter.
  o.heartbeat_period = 150ms;
  return o;
}

// Polls every 5 ms until the condition holds or the limit passes. The condition may run many
// times, and the quiet server test uses that to do its sending inside it.
bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts, and a limit of zero still checks once.
  return f();
}

TEST(RoomConnection, JoinsThenAsksForMessagesAndBeatsOnItsPeriod) {
  // The server is declared before the connection, so it is destroyed after it and is still there
  // while the connection shuts down.
  WsTestServer server(answer_join({Action::send_text(R"({"type": "joined", "userCount": 3})")}));
  auto seen = std::make_shared<Seen>();
  RoomConnection conn(options("wss://sync.vorlent.test/", config_for(server.port())), record(seen));
  ASSERT_EQ(conn.wait_for_join(5s), Result::Joined);
  // Five frames are the join, the messages request and three heartbeats, which is the order
  // checked below.
  ASSERT_TRUE(server.wait_for_frames(0, 5, 5s));
  auto frames = server.frames(0);
  EXPECT_TRUE(frames[0].text);
  EXPECT_EQ(frames[0].data,
            R"({"type": "join", "roomKey": "abc", "username": "\u5c0f\u660e", "biliId": "2"})");
  EXPECT_EQ(frames[1].data, R"({"type": "get_messages"})");
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(frames[i].data, R"({"type": "heartbeat"})");
  // Measured between the second and third beat, both of which come from the running period, so the
  // time taken by the join plays no part.
  auto gap = frames[4].at - frames[3].at;
  EXPECT_GE(gap, 100ms);
  {
    std::lock_guard l(seen->m);
    // The joined answer is itself handed to on_frame, as the first frame, besides settling
    // wait_for_join.
    ASSERT_FALSE(seen->frames.empty());
    EXPECT_EQ(seen->frames[0]["userCount"], 3);
  }
  // Frames sent from several threads all arrive, each whole.
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&conn, t] {
      // Every position is distinct: thread 2 at i = 7 sends 207. Four threads with 25 frames each
      // give the 100 seeks expected below.
      for (int i = 0; i < 25; ++i) conn.send(seek_frame(t * 100 + i, false));
    });
  for (auto& t : senders) t.join();
  ASSERT_TRUE(eventually([&] {
    int seeks = 0;
    // Counts by prefix because heartbeats from the connection's own thread can land between the
    // seeks.
    for (auto& f : server.frames(0)) seeks += f.data.rfind(R"({"type": "seek")", 0) == 0;
    return seeks == 100;
  }));
  conn.close();
  // By the time close() returns the worker thread has ended, and a later send is refused with a
  // reason instead of being queued.
  EXPECT_FALSE(conn.thread_running());
  EXPECT_TRUE(server.wait_for_close(0, 3s));
  std::string error;
  EXPECT_FALSE(conn.send(close_frame(), &error));
  EXPECT_FALSE(error.empty());
}

// Each case must end the join as Failed, whether the server refuses, goes away, says nothing or
// cannot be trusted, and close() must still stop the thread afterwards.
TEST(RoomConnection, FailureTable) {
  struct Case {
    const char* name;
    WsTestServer::Script script;
    bool trust = true;
    bool silent_limit = false;
  };
  std::vector<Case> cases;
  cases.push_back({"error frame", answer_join({Action::send_text(R"({"type": "error", "message": "no"})")})});
  cases.push_back({"server closes", answer_join({Action::close()})});
  cases.push_back({"server drops", answer_join({Action::drop()})});
  cases.push_back({"silent server", answer_join({Action::silent()}), true, true});
  cases.push_back({"untrusted certificate", answer_join({}), false});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(c.script);
    auto seen = std::make_shared<Seen>();
    // Only the silent case gets a short join limit. The others keep 5 s, so that their failure
    // comes from what the server does and not from this timer.
    auto timeout = c.silent_limit ? 300ms : 5000ms;
    auto start = std::chrono::steady_clock::now();
    RoomConnection conn(options("wss://sync.vorlent.test/", config_for(server.port(), c.trust), timeout),
                        record(seen));
    EXPECT_EQ(conn.wait_for_join(5s), Result::Failed);
    if (c.silent_limit) {
      // The bound lies well under the 5 s given to wait_for_join, so passing it means the 300 ms
      // join limit made the decision. The connection had opened by then; only the answer was
      // lacking.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
      EXPECT_TRUE(conn.opened());
    }
    if (!c.trust) {
      // A refused certificate stops the connection during the TLS handshake, before any WebSocket
      // exists, so it never counts as opened.
      EXPECT_FALSE(conn.opened());
    }
    // A late "joined" after the decision changes nothing.
    if (server.connections() > 0 && c.silent_limit) {
      server.send(0, R"({"type": "joined", "userCount": 2})", true);
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(conn.join_result(), Result::Failed);
    }
    conn.close();
    EXPECT_FALSE(conn.thread_running());
    // A silent server reads nothing, so it cannot see the close.
    if (server.connections() > 0 && !c.silent_limit) {
      EXPECT_TRUE(server.wait_for_close(0, 3s));
    }
  }
}

// Counts frames whose text starts with the type. The closing quote is part of the prefix, so
// "join" would not match "joined"; the type has to be the first key, with one space after the
// colon, as the frame builders write it.
int count_type(const std::vector<WsTestServer::Frame>& frames, const std::string& type) {
  int n = 0;
  for (auto& f : frames) n += f.data.rfind("{\"type\": \"" + type + "\"", 0) == 0;
  return n;
}

// After joining: a server that still answers the sign-of-life request stays;
// one that answers nothing, and one that stops reading while it keeps
// sending, are given up and reported as errors, with the text the user sees.
TEST(RoomConnection, QuietServerTable) {
  const std::string joined = R"({"type": "joined", "userCount": 2})";
  const std::string members = R"({"type": "members_list", "members": []})";
  const std::string silent_text = "房间服务器长时间没有回应，已退出房间";
  const std::string stalled_text = "房间服务器不再接收消息，已退出房间";
  struct Case {
    const char* name;
    WsTestServer::Script script;
    std::string lost;  // the error it ends with; empty: it stays
    bool fill = false;  // the test writes until the outbox refuses, the server keeps sending
  };
  std::vector<Case> cases;
  {
    WsTestServer::Script s;
    // Captures by value, since the script outlives this block. The members request is recognised
    // by its complete text, and other frames after the join get no answer.
    s.on_frame = [=](std::size_t, std::size_t index, const WsTestServer::Frame& f) {
      if (index == 0) return WsTestServer::Actions{Action::send_text(joined)};
      if (f.data == get_members_frame()) return WsTestServer::Actions{Action::send_text(members)};
      return WsTestServer::Actions{};
    };
    cases.push_back({"answers the members request", s, ""});
  }
  cases.push_back({"reads but answers nothing", answer_join({Action::send_text(joined)}), silent_text});
  cases.push_back({"stops reading and writing", answer_join({Action::send_text(joined), Action::silent()}),
                   silent_text});
  cases.push_back({"stops reading, keeps sending", answer_join({Action::send_text(joined), Action::deaf()}),
                   stalled_text, true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(c.script);
    auto seen = std::make_shared<Seen>();
    auto o = options("wss://sync.vorlent.test/", config_for(server.port()));
    // A server that keeps sending is never silent; its stall alone decides.
    o.silence_limit = c.fill ? 600s : 600ms;
    // With the silence limit out of reach, this one makes the blocked writes end the connection
    // within the test's 30 s.
    if (c.fill) o.write_limit = 500ms;
    RoomConnection conn(std::move(o), record(seen));
    ASSERT_EQ(conn.wait_for_join(5s), Result::Joined);
    // Counts the frames of one type that reached the handler, as opposed to count_type, which
    // looks at what the server received.
    auto forwarded = [&](const std::string& type) {
      std::lock_guard l(seen->m);
      int n = 0;
      for (auto& f : seen->frames) n += f.value("type", "") == type;
      return n;
    };
    auto errors = [&] {
      std::lock_guard l(seen->m);
      return seen->errors;
    };
    if (c.lost.empty()) {
      // Several times the limit, with a members request of the user's own.
      ASSERT_TRUE(eventually([&] { return count_type(server.frames(0), "get_members") >= 2; }, 20s));
      // The user's request has the same text as the automatic ones, yet its answer must reach the
      // handler, exactly once.
      EXPECT_TRUE(conn.send(get_members_frame()));
      ASSERT_TRUE(eventually([&] { return forwarded("members_list") == 1; }, 10s));
      // Waiting for more requests lets further automatic ones be answered after the user's, so the
      // final count of one shows that those answers were held back too.
      ASSERT_TRUE(eventually([&] { return count_type(server.frames(0), "get_members") >= 5; }, 20s));
      EXPECT_TRUE(conn.is_open());
      EXPECT_FALSE(conn.went_silent());
      EXPECT_FALSE(conn.write_stalled());
      EXPECT_EQ(seen->closes, 0);
      EXPECT_TRUE(errors().empty());
      EXPECT_EQ(forwarded("members_list"), 1);  // the sign-of-life answers are not handed on
    } else {
      if (c.fill) {
        // Large chat frames fill the socket's buffers and then the outbox,
        // while the server keeps talking; lost in bounded time, though frames
        // still arrive all the while.
        const std::string frame = send_message_frame(std::string(64 * 1024, 'x'), "u", "1");
        bool filled = false;  // refused with "发送队列已满" before the loss
        ASSERT_TRUE(eventually(
            [&] {
              // Sent on every poll, so frames keep arriving and incoming traffic cannot be what is
              // missing when the connection is given up.
              server.send(0, R"({"type": "user_joined", "username": "b", "userCount": 3})", true);
              std::string refusal;
              // Up to 16 frames of a little over 64 KiB, about 1 MiB per poll, stopping at the
              // first refusal, whose reason stays in refusal.
              for (int i = 0; i < 16 && conn.send(frame, &refusal); ++i) {
              }
              // Kept once seen, because after the loss the refusals carry the text for a closed
              // connection instead.
              filled = filled || refusal == "发送队列已满";
              return !errors().empty();
            },
            30s));
        EXPECT_TRUE(filled);
        EXPECT_TRUE(conn.write_stalled());
        EXPECT_FALSE(conn.went_silent());
        EXPECT_GT(forwarded("user_joined"), 0);
      } else {
        ASSERT_TRUE(eventually([&] { return !errors().empty(); }, 20s));
        EXPECT_TRUE(conn.went_silent());
        EXPECT_FALSE(conn.write_stalled());
      }
      // Compares the complete list, so a second report of the same loss would fail here as well as
      // a wrong text.
      EXPECT_EQ(errors(), std::vector<std::string>{c.lost});
      EXPECT_EQ(conn.last_error(), c.lost);
      EXPECT_FALSE(conn.is_open());
      std::string error;
      EXPECT_FALSE(conn.send(heartbeat_frame(), &error));
      EXPECT_EQ(error, "连接已关闭");
      EXPECT_EQ(seen->closes, 0);  // reported once, as the error
    }
    conn.close();
    EXPECT_FALSE(conn.thread_running());
  }
}

// Frames past the size limit are read past and dropped; the room goes on and
// the frames after them arrive.
TEST(RoomConnection, OversizedFramesAreDroppedUnread) {
  const std::string joined = R"({"type": "joined", "userCount": 2})";
  // Pads the message so that the frame has exactly the given size. The head is 54 bytes and the
  // tail 2, so a size of 100 gives 44 x's; a size below 56 would wrap the unsigned subtraction.
  auto chat_of_size = [](std::size_t size) {
    const std::string head = R"({"type": "chat_message", "username": "a", "message": ")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::size_t size;
    bool kept;
  };
  // The limit itself is still allowed: a frame of kMaxFrameBytes arrives and one byte more is
  // dropped. 24u << 20 is 25165824 bytes.
  const std::vector<Case> cases{{"at the limit", kMaxFrameBytes, true},
                                {"one byte over", kMaxFrameBytes + 1, false},
                                {"24 MiB", 24u << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(answer_join({Action::send_text(joined)}));
    auto seen = std::make_shared<Seen>();
    RoomConnection conn(options("wss://sync.vorlent.test/", config_for(server.port())), record(seen));
    ASSERT_EQ(conn.wait_for_join(5s), Result::Joined);
    server.send(0, chat_of_size(c.size), true);
    // Frames on one connection keep their order, so once this one has come through, the large one
    // before it has been either handed on or dropped.
    server.send(0, R"({"type": "user_left", "username": "b", "userCount": 1})", true);
    ASSERT_TRUE(eventually(
        [&] {
          std::lock_guard l(seen->m);
          return !seen->frames.empty() && seen->frames.back().value("type", "") == "user_left";
        },
        30s));
    {
      std::lock_guard l(seen->m);
      int chats = 0;
      for (auto& f : seen->frames) chats += f.value("type", "") == "chat_message";
      EXPECT_EQ(chats, c.kept ? 1 : 0);
      EXPECT_TRUE(seen->errors.empty());
    }
    // The drop is counted but is not an error: no error or close is reported and the connection
    // stays open.
    EXPECT_EQ(conn.frames_dropped(), c.kept ? 0u : 1u);
    EXPECT_TRUE(conn.is_open());
    EXPECT_EQ(seen->closes, 0);
    // Still in the room both ways.
    EXPECT_TRUE(conn.send(seek_frame(1, false)));
    EXPECT_TRUE(eventually([&] { return count_type(server.frames(0), "seek") == 1; }));
    conn.close();
    EXPECT_FALSE(conn.thread_running());
  }
}

// Large frames while the server reads, and while it has stopped reading: the
// first all arrive, the second fill a bounded outbox and are then refused.
TEST(RoomConnection, OutboxTable) {
  const std::string joined = R"({"type": "joined", "userCount": 2})";
  struct Case {
    const char* name;
    WsTestServer::Actions after_join;
    bool reads;
  };
  std::vector<Case> cases{{"server reads", {Action::send_text(joined)}, true},
                          {"server stops reading", {Action::send_text(joined), Action::silent()}, false}};
  // A thousand frames of a little over 32 KiB are about 31 MiB, meant to be far more than the
  // socket buffers and the outbox take while nobody reads.
  const int kFrames = 1000;
  const std::string frame = send_message_frame(std::string(32 * 1024, 'x'), "u", "1");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(answer_join(c.after_join));
    auto seen = std::make_shared<Seen>();
    auto o = options("wss://sync.vorlent.test/", config_for(server.port()));
    // The limits are read before the options are moved into the connection.
    const std::size_t cap_frames = o.outbox_frames, cap_bytes = o.outbox_bytes;
    RoomConnection conn(std::move(o), record(seen));
    ASSERT_EQ(conn.wait_for_join(5s), Result::Joined);
    int accepted = 0;
    bool stalled = false;
    std::string refusal;
    std::size_t most_bytes = 0, most_frames = 0;
    for (int i = 0; i < kFrames && !stalled; ++i) {
      // Offers the same frame again until it is taken. Each refusal is also the moment to sample
      // the outbox, since it is then at its fullest.
      while (!conn.send(frame, &refusal)) {
        auto q = conn.outbox();
        most_bytes = std::max(most_bytes, q.bytes);
        most_frames = std::max(most_frames, q.frames);
        // Room comes back as the server reads; a stalled one never gives it.
        if (!eventually([&] { return conn.outbox().bytes + frame.size() <= cap_bytes; }, 2s)) {
          stalled = true;
          break;
        }
      }
      // Leaving the inner loop through the break means the frame was never taken, so only an
      // accepted one is counted.
      if (!stalled) ++accepted;
    }
    EXPECT_LE(most_bytes, cap_bytes);
    EXPECT_LE(most_frames, cap_frames);
    if (c.reads) {
      EXPECT_FALSE(stalled);
      EXPECT_EQ(accepted, kFrames);
      // Accepted means queued, not delivered, so the arrival of all thousand is checked at the
      // server, and the outbox must drain to zero after it.
      EXPECT_TRUE(eventually([&] { return count_type(server.frames(0), "send_message") == kFrames; }, 60s));
      EXPECT_TRUE(eventually([&] { return conn.outbox().frames == 0; }));
    } else {
      EXPECT_TRUE(stalled);
      EXPECT_LT(accepted, kFrames);
      EXPECT_EQ(refusal, "发送队列已满");
      EXPECT_GT(conn.outbox().refused, 0u);
      EXPECT_LE(conn.outbox().bytes, cap_bytes);
      // A full outbox refuses frames but does not by itself end the connection at this point.
      EXPECT_TRUE(conn.is_open());
    }
    conn.close();
    EXPECT_FALSE(conn.thread_running());
  }
}

TEST(RoomConnection, AddressesThatAreRefusedBeforeDialling) {
  // Nothing has to listen on port 1, because the addresses are only taken apart and checked here.
  auto pinned = config_for(1);
  service::NetworkConfig plain;
  std::string why;
  // In turn: empty, a scheme that is not WebSocket, no host, port 0, a port above 65535, and a
  // path beyond the single slash. Each refusal must also give a reason.
  for (std::string bad : {"", "https://sync.vorlent.test/", "wss://", "wss://host:0/",
                          "wss://host:99999/", "wss://sync.vorlent.test/room"}) {
    EXPECT_FALSE(room_address(bad, *pinned, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  // Plain ws only to a loopback pin.
  EXPECT_FALSE(room_address("ws://elsewhere.example/", plain, &why));
  // The address names no port, so port 1 can only come from the pin, as does 127.0.0.1.
  auto a = room_address("ws://sync.vorlent.test/", *pinned);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->tls);
  EXPECT_EQ(a->address, "127.0.0.1");
  EXPECT_EQ(a->port, 1);
  auto b = room_address("wss://room.example.org:8443/", plain);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->address, "room.example.org");
  EXPECT_EQ(b->port, 8443);
  // The port stays in the Host header when the address gives one other than the scheme's default.
  EXPECT_EQ(b->host_header, "room.example.org:8443");

  // An empty server fails the join at once.
  auto seen = std::make_shared<Seen>();
  RoomConnection conn(options("", pinned), record(seen));
  EXPECT_EQ(conn.wait_for_join(2s), Result::Failed);
  // The thread has to end by itself here, before anyone calls close().
  EXPECT_TRUE(eventually([&] { return !conn.thread_running(); }));
  // Declared after the connection, so the lock is released before the connection is destroyed and
  // a handler running then could still take it.
  std::lock_guard l(seen->m);
  EXPECT_EQ(seen->errors.size(), 1u);
}

}  // namespace
}  // namespace vorlent::sync
