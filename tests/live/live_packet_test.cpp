#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "live/live_danmaku_client.h"
#include "live/live_danmaku_protocol.h"
#include "live_test_memory.h"
#include "live_test_packets.h"
#include "support/fake_service.h"

namespace vorlent::live {
namespace {

using namespace test;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string sample_bin(const std::string& name) {
  return testing::sample_text("broadcastlv.chat.bilibili.com/sub/" + name);
}

TEST(LivePacketBuild, HeartbeatIsTheSixteenHeaderBytes) {
  LiveDanmakuClient client(1000);
  EXPECT_EQ(hex(client._build_heartbeat_packet()),
            "00 00 00 10 00 10 00 01 00 00 00 02 00 00 00 01");
}

TEST(LivePacketBuild, AnonymousAuthForRoom1000) {
  LiveDanmakuClient client(1000);
  const std::string packet = client._build_auth_packet();
  ASSERT_EQ(packet.size(), 16u + 82u);
  EXPECT_EQ(hex(packet.substr(0, 16)), "00 00 00 62 00 10 00 01 00 00 00 07 00 00 00 01");
  EXPECT_EQ(packet.substr(16),
            R"({"uid": 0, "roomid": 1000, "protover": 3, "platform": "web", "type": 2, "key": ""})");
}

TEST(LivePacketBuild, AuthEscapesTheTokenAndKeepsIdsWhole) {
  LiveDanmakuClient client(1099511627776, 9007199254740993);  // 2^40 and 2^53 + 1
  client.set_danmu_info("令\"牌\\😀\n", Json::array());
  const std::string body = client._build_auth_packet().substr(16);
  EXPECT_EQ(body,
            R"({"uid": 9007199254740993, "roomid": 1099511627776, "protover": 3, )"
            R"("platform": "web", "type": 2, "key": "\u4ee4\"\u724c\\\ud83d\ude00\n"})");
  for (unsigned char c : body) EXPECT_LT(c, 0x80);
}

TEST(LivePacketBuild, BuildPacketHeaderCarriesVersionAndOperation) {
  LiveDanmakuClient client(1);
  EXPECT_EQ(hex(client._build_packet("ab", 3, 99)),
            "00 00 00 12 00 10 00 03 00 00 00 63 00 00 00 01 61 62");
}

struct ParseCase {
  const char* name;
  std::string input;
  std::vector<std::string> expect;
};

std::string bomb(bool use_brotli) {
  // 32 MiB of zero bytes squeezes into a few KiB.
  const std::string zeros(32u * 1024 * 1024, '\0');
  return use_brotli ? brotli_batch(zeros) : zlib_batch(zeros);
}

std::string nested(int levels, const std::string& inner) {
  std::string s = inner;
  for (int i = 0; i < levels; ++i) s = i % 2 ? zlib_batch(s) : brotli_batch(s);
  return s;
}

// Three batches deep with packets around each: the innermost outgrows the
// buffer the outer two were inflated to, and the packets after it are read
// from there.
std::string three_deep_around_a_big_batch(const std::string& text = "hi") {
  auto d = [&text](int n) { return danmaku(n, text + std::to_string(n)); };
  const std::string big = message(R"({"cmd":"F","n":9,"pad":")" + std::string(100 * 1024, 'x') + R"("})");
  const std::string innermost = d(3) + big + d(4);
  const std::string middle = d(2) + zlib_batch(innermost) + d(5);
  return zlib_batch(d(1) + brotli_batch(middle) + d(6));
}

// Inside a batch, a batch that breaks after giving some bytes, then a good one.
std::string broken_then_good_inside_a_batch() {
  std::string filler;
  for (int i = 0; i < 2000; ++i) filler += danmaku(100 + i);
  const std::string whole = brotli_bytes(filler);
  const std::string cut = packet(whole.substr(0, whole.size() / 2), P::PROTOCOL_VERSION_BROTLI, P::OP_MESSAGE);
  return zlib_batch(danmaku(1) + cut + brotli_batch(danmaku(2)) + danmaku(3));
}

std::vector<ParseCase> parse_cases() {
  const std::string three = danmaku(1) + danmaku(2) + danmaku(3);
  std::string broken_zlib = zlib_batch(three);
  broken_zlib[20] ^= 0x55;
  broken_zlib[21] ^= 0x55;
  std::string cut_brotli = brotli_batch(three);
  cut_brotli = packet(brotli_bytes(three).substr(0, 10), P::PROTOCOL_VERSION_BROTLI,
                      P::OP_MESSAGE);
  const std::string obj = R"({"cmd":"X","n":7})";
  return {
      {"sample heartbeat reply: 2466, trailing bytes ignored", sample_bin("heartbeat-reply.bin"),
       {"pop 2466"}},
      {"sample auth reply", sample_bin("auth-reply.bin"), {"connect"}},
      {"sample brotli batch", sample_bin("message-brotli.bin"), {"WATCHED_CHANGE"}},
      {"popularity then a plain message", packet(std::string("\x00\x00\x01\xf4", 4), 1, 3) +
                                              message(obj),
       {"pop 500", "X#7"}},
      {"zlib batch of three between two packets",
       popularity(1) + zlib_batch(three) + message(obj), {"pop 1", "DANMU_MSG#1", "DANMU_MSG#2",
                                                          "DANMU_MSG#3", "X#7"}},
      {"brotli batch of three between two packets",
       connect_reply() + brotli_batch(three) + popularity(2),
       {"connect", "DANMU_MSG#1", "DANMU_MSG#2", "DANMU_MSG#3", "pop 2"}},
      {"broken zlib batch, then a good packet", broken_zlib + message(obj), {"X#7"}},
      {"cut brotli batch, then a good packet", cut_brotli + message(obj), {"X#7"}},
      {"a length of 0 ends the run", message(obj) + header(0, 16, 0, 5) + message(obj), {"X#7"}},
      {"header length above packet length ends the run",
       message(obj) + header(20, 24, 0, 5) + "abcd" + message(obj), {"X#7"}},
      {"a length past the end is cut there",
       header(1000, 16, 0, 5) + obj, {"X#7"}},
      {"a header length past the end gives an empty body",
       header(4000, 3000, 0, 3) + "1234", {}},
      {"3-byte heartbeat reply gives nothing", packet("\x01\x02\x03", 1, 3) + message(obj),
       {"X#7"}},
      {"operations 2, 7 and 99 give nothing",
       packet(obj, 0, 2) + packet(obj, 0, 7) + packet(obj, 0, 99) + message(obj), {"X#7"}},
      {"version 1 JSON is a plain message", message(obj, 1), {"X#7"}},
      {"fewer than 16 bytes left are ignored", message(obj) + std::string(15, 'x'), {"X#7"}},
      {"brotli bomb, then a packet", bomb(true) + message(obj), {"X#7"}},
      {"zlib bomb, then a packet", bomb(false) + message(obj), {"X#7"}},
      {"batches three deep still parse", nested(3, danmaku(5)), {"DANMU_MSG#5"}},
      {"batches four deep are skipped, then a packet", nested(4, danmaku(5)) + message(obj),
       {"X#7"}},
      {"batches three deep, packets around each, one outgrowing its buffer",
       three_deep_around_a_big_batch() + message(obj),
       {"DANMU_MSG#1", "DANMU_MSG#2", "DANMU_MSG#3", "F#9", "DANMU_MSG#4", "DANMU_MSG#5", "DANMU_MSG#6",
        "X#7"}},
      {"inside a batch, a batch cut half-way, then a good one",
       broken_then_good_inside_a_batch(), {"DANMU_MSG#1", "DANMU_MSG#2", "DANMU_MSG#3"}},
      {"bytes after a zlib stream are ignored, and the next batch reads its own",
       packet(zlib_bytes(danmaku(1)) + "trailing", P::PROTOCOL_VERSION_ZLIB, P::OP_MESSAGE) +
           zlib_batch(danmaku(2)),
       {"DANMU_MSG#1", "DANMU_MSG#2"}},
      {"popularity and acceptance inside a batch stand in place",
       zlib_batch(popularity(3) + danmaku(1) + connect_reply()) + message(obj),
       {"pop 3", "DANMU_MSG#1", "connect", "X#7"}},
      {"non-object bodies are skipped",
       message("[1,2]") + message("\"text\"") + message("5") + message("null") + message(obj),
       {"X#7"}},
      {"broken JSON is skipped", message(R"({"cmd":"A")") + message("{\"cmd\":\"\xff\"}") +
                                     message(R"({"cmd":"A"} x)") + message(obj),
       {"X#7"}},
      {"an object without cmd stays an entry", message(R"({"n":1})"), {"#1"}},
  };
}

TEST(LivePacketParse, Table) {
  LiveDanmakuClient client(1000);
  for (const auto& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_all(client._parse_packet(c.input)), c.expect);
  }
}

TEST(LivePacketParse, InflatedBytesPerMessageAreCapped) {
  // Two batches of 10 MiB each: the first fits under the 16 MiB cap, the second
  // would pass it and yields nothing; a plain packet after them still parses.
  const std::string filler = message(R"({"cmd":"F","pad":")" + std::string(4000, 'x') + "\"}");
  std::string inner;
  while (inner.size() + filler.size() < 10u * 1024 * 1024) inner += filler;
  const std::string input = zlib_batch(inner) + brotli_batch(inner) + message(R"({"cmd":"X"})");
  auto entries = parse_live_packets(input);
  ASSERT_FALSE(entries.empty());
  std::size_t fillers = 0;
  for (const auto& e : entries) fillers += e.cmd == "F";
  EXPECT_EQ(fillers, inner.size() / filler.size());
  EXPECT_EQ(entries.back().cmd, "X");
}

// Past MAX_ENTRIES the rest of a WebSocket message is dropped, wherever the
// entries come from; the first ones stand, in order.
TEST(LivePacketParse, EntriesPerMessageAreCapped) {
  const int cap = static_cast<int>(P::MAX_ENTRIES);
  auto numbered = [](int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) out += message(R"({"cmd":"N","n":)" + std::to_string(n) + "}");
    return out;
  };
  struct Case {
    const char* name;
    std::string input;
    bool dropped;
  };
  const std::vector<Case> cases{
      {"plain packets, one short of the cap", numbered(1, cap - 1) + popularity(5), false},
      {"plain packets past the cap", numbered(1, cap + 10), true},
      {"one batch past the cap", zlib_batch(numbered(1, 3 * cap)), true},
      {"a batch after the cap is not opened", numbered(1, cap) + brotli_batch(numbered(cap + 1, 10)), true},
      {"popularity counts as an entry", popularity(1) + zlib_batch(numbered(2, cap)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool dropped = !c.dropped;
    auto entries = parse_live_packets(c.input, &dropped);
    EXPECT_EQ(dropped, c.dropped);
    ASSERT_EQ(entries.size(), c.dropped ? P::MAX_ENTRIES : static_cast<std::size_t>(cap));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.kind != LivePacketEntry::Kind::Message) continue;
      ASSERT_EQ(e.message.data()["n"], static_cast<int>(i) + 1) << i;
    }
  }
}

// What one case of the bound below takes, measured in a child process of its
// own: the allocator's setting it needs, and the figures of the whole process
// it reads, are its own there and go with it.
struct Held {
  bool measured = false;  // the child ran to its end
  bool dropped = false;
  std::size_t entries = 0;
  std::size_t numbered = 0;  // entries from the first whose body ends with its number
  std::size_t in_use = 0;    // bytes the entries keep alive
  long peak_kb = 0;          // resident peak during the parse, above what was resident before
};

Held held_in_child(const std::string& input) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Large blocks are mapped and unmapped on their own, so that resident
    // memory follows what is held: glibc otherwise raises its mapping
    // threshold as large blocks are freed, and keeps freed heap pages.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    Held h;
    const long resident_before = resident_after_trim();
    const std::size_t in_use_before = in_use_bytes();
    reset_peak();
    auto entries = parse_live_packets(input, &h.dropped);
    h.peak_kb = status_kb("VmHWM") - resident_before;
    h.in_use = in_use_bytes() - in_use_before;
    h.entries = entries.size();
    // Every body here ends with its number, read without a DOM.
    while (h.numbered < entries.size() &&
           entries[h.numbered].message.raw().ends_with("\"n\":" + std::to_string(h.numbered + 1) + "}"))
      ++h.numbered;
    h.measured = true;
    const bool sent = ::write(fds[1], &h, sizeof h) == static_cast<ssize_t>(sizeof h);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  Held h;
  std::size_t got = 0;
  if (pid > 0)
    for (ssize_t n; got < sizeof h && (n = ::read(fds[0], reinterpret_cast<char*>(&h) + got, sizeof h - got)) > 0;)
      got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return got == sizeof h ? h : Held{};
}

// What one WebSocket message's entries keep alive, and the peak while it is
// parsed, stay within MAX_HELD_BYTES however the bytes come: a batch of
// batches of one tiny message each, or records whose copies outgrow the
// bytes. Past the bound the rest is dropped; the first entries stand.
TEST(LivePacketParse, WhatOneMessageHoldsIsBounded) {
  const int cap = static_cast<int>(P::MAX_ENTRIES);
  auto long_cmds = [](int count) {
    std::string out;
    for (int n = 1; n <= count; ++n)
      out += message(R"({"cmd":")" + std::string(4000, 'C') + R"(","n":)" + std::to_string(n) + "}");
    return out;
  };
  struct Case {
    const char* name;
    std::string input;
    bool dropped;
    std::size_t most_in_use;  // bytes the entries may keep alive
  };
  const std::size_t slack = 1u << 20;  // the allocator's own headers
  std::vector<Case> cases;
  cases.push_back({"nested tiny batches", nested_tiny_batches(1, cap), false, 8u << 20});
  const std::string copied = long_cmds(4000);
  cases.push_back({"a batch whose records' copies outgrow it", zlib_batch(copied), true, P::MAX_HELD_BYTES + slack});
  cases.push_back({"plain packets that their records copy", copied, true, P::MAX_HELD_BYTES + slack});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Held h = held_in_child(c.input);
    ASSERT_TRUE(h.measured);
    EXPECT_EQ(h.dropped, c.dropped);
    if (kPeakIsOurs) {
      EXPECT_LT(h.in_use, c.most_in_use);
      EXPECT_LT(h.peak_kb, static_cast<long>((c.most_in_use + (4u << 20)) / 1024));
    }
    EXPECT_GT(h.entries, 0u);
    if (!c.dropped) {
      EXPECT_EQ(h.entries, static_cast<std::size_t>(cap));
    }
    EXPECT_EQ(h.numbered, h.entries);
  }
}

TEST(LivePacketParse, AMessageOfABatchOutlivesTheParseAndItsNeighbours) {
  // Messages of a batch share its bytes: one kept alone must still read
  // whole, here from a batch that grew past its first buffer.
  std::string big(70 * 1024, 'x');
  const std::string inner = danmaku(1, "first") + message(R"({"cmd":"F","pad":")" + big + R"("})") +
                            danmaku(3, "last");
  std::optional<LiveDanmakuMessage> kept;
  {
    auto entries = parse_live_packets(brotli_batch(inner) + message(R"({"cmd":"X"})"));
    ASSERT_EQ(entries.size(), 4u);
    kept = entries[2].message;
  }
  EXPECT_EQ(kept->get_danmaku_text(), "last");
  EXPECT_EQ(kept->data()["cmd"], "DANMU_MSG");
  EXPECT_EQ(kept->raw().front(), '{');
  EXPECT_EQ(kept->raw().back(), '}');
}

// A message of an outer batch, in a buffer an inner batch moved on from,
// still reads its own bytes once later WebSocket messages have taken the
// buffers that were released.
TEST(LivePacketParse, NestedBatchesKeepTheirBytesWhileLaterMessagesAreParsed) {
  auto entries = parse_live_packets(three_deep_around_a_big_batch("kept"));
  for (int round = 0; round < 4; ++round) (void)parse_live_packets(three_deep_around_a_big_batch("later"));
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(e.message.get_danmaku_text().value_or(std::string(e.cmd)));
  EXPECT_EQ(texts, (std::vector<std::string>{"kept1", "kept2", "kept3", "F", "kept4", "kept5", "kept6"}));
}

TEST(LivePacketParse, RandomBytesNeverBreakTheParser) {
  std::mt19937 rng(8101);
  const std::vector<std::string> seeds = {
      sample_bin("heartbeat-reply.bin"), sample_bin("auth-reply.bin"),
      sample_bin("message-brotli.bin"),
      zlib_batch(danmaku(1) + danmaku(2)) + popularity(3)};
  std::size_t entries = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    if (round % 2 == 0) {
      input.resize(rng() % 200);
      for (auto& c : input) c = static_cast<char>(rng());
    } else {
      input = seeds[rng() % seeds.size()];
      for (int flips = 1 + rng() % 4; flips > 0; --flips)
        input[rng() % input.size()] = static_cast<char>(rng());
      if (rng() % 3 == 0) input.resize(rng() % (input.size() + 1));
    }
    for (const auto& e : parse_live_packets(input)) {
      ++entries;
      if (e.kind == LivePacketEntry::Kind::Message) (void)e.message.data();
    }
  }
  EXPECT_GT(entries, 0u);  // the mutated samples still give entries now and then
}

}  // namespace
}  // namespace vorlent::live
