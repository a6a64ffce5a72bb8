/*
 * Runs the download engine against a fake service and a fake runtime that records the waits
 * between tries. EngineBench gives each case its own service, folder and environment; a test
 * registers replies, starts a download, then looks at the result, the saved file, the requests and
 * the waits. Data is first collected in a work file, the output's name plus ".tmp", so most
 * failure cases check both that no work file stays behind and that an older output is untouched.
 * The last tests run the video and audio streams of a pair side by side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <array>
#include <deque>
#include <random>
#include <set>
#include <thread>
#include <zlib.h>

#include "download/download_engine.h"
#include "support/fake_service.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
namespace fs = std::filesystem;
using vorlent::testing::compress_zlib;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::read_file;
using vorlent::testing::Reply;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;

namespace {

constexpr const char* kCdn = "upos-sz-upcdnbda2.bilivideo.com";
constexpr const char* kPath = "/upgcxcode/v.m4s";
// The query stands for a signed address; the log test searches the output for parts of it.
const std::string kUrl =
    std::string("https://") + kCdn + kPath + "?deadline=1&upsig=SIGNED0123&uipk=5";

// The fixed seed gives the same bytes on each run, and another seed gives different ones, so two
// mixed-up bodies would be noticed. Such data hardly compresses, which keeps an encoded body about
// as large as the original.
std::string random_bytes(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// The order of the members matters: env is made from fake and rt, and out from dir, so those must
// be constructed first.
struct EngineBench {
  FakeService fake;
  FakeRuntime rt;
  TempDir dir;
  dl::DownloadEnv env = dl::make_download_env(fake.config(), rt.runtime());
  fs::path out = dir / "video.m4s";
  std::vector<double> progress;

  dl::ProgressCallback record() {
    // The callback keeps a pointer to the bench, which must outlive each download that uses it.
    return [this](double p) { progress.push_back(p); };
  }
  bool work_file_left() const { return fs::exists(fs::path(out.string() + ".tmp")); }
  std::vector<LoggedRequest> requests() const { return fake.requests_to(kPath); }
  void serve(std::vector<Reply> replies) { fake.on("GET", kCdn, kPath, std::move(replies)); }
};

// Serves `body` honouring Range (with an ETag), cutting the transfers whose
// numbers (1-based) are listed.
vorlent::testing::Handler ranged(std::string body, std::set<int> cut, bool honour_ranges,
                                 std::atomic<int>* count) {
  // Handlers are copied along with what they capture; the shared pointer lets the copies use one
  // body. The counter belongs to the caller and must live as long as requests can arrive.
  auto shared = std::make_shared<std::string>(std::move(body));
  return [=](const LoggedRequest& req) {
    int n = ++*count;
    std::string range = req.header("Range");
    Reply r;
    r.as_is = true;
    r.content_type = "video/mp4";
    r.headers.emplace_back("ETag", "\"v1\"");
    // The rest alone is sent only when If-Range names the current ETag; otherwise the whole body
    // goes out with the default status, as HTTP asks.
    if (honour_ranges && range.rfind("bytes=", 0) == 0 && req.header("If-Range") == "\"v1\"") {
      // The offset starts after the six characters of "bytes=", and stoul stops at the dash. For a
      // 4 MiB body resumed at 2097152 the reply says "bytes 2097152-4194303/4194304".
      size_t from = std::stoul(range.substr(6));
      r.status = 206;
      r.body = shared->substr(from);
      r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                   std::to_string(shared->size() - 1) + "/" +
                                                   std::to_string(shared->size()));
    } else {
      r.body = *shared;
    }
    r.cut_transfer = cut.count(n) > 0;
    return r;
  };
}

}  // namespace

TEST(DownloadEngine, WholeFileWithProgressByTheRuleReplacesTheOlderFile) {
  EngineBench b;
  std::string body = random_bytes(20 << 20);
  Reply r = Reply::text(body, "video/mp4");
  b.serve({r});
  write_file(b.out, "older content");
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out, b.record()));
  EXPECT_TRUE(read_file(b.out) == body);
  EXPECT_FALSE(b.work_file_left());
  // 20 MiB: threshold 50; 64 KiB blocks are 0.3125 % each.
  const std::vector<double> expected{0.3125, 0.625, 0.9375, 50, 50.3125, 50.625, 50.9375, 100};
  // The expected values are those blocks whose percentage, cut to a whole number, is 0, 50 or 100.
  // Block 160 gives exactly 50, and blocks 161 to 163 still cut to 50. The size is asserted first
  // because the loop indexes both lists.
  ASSERT_EQ(b.progress.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(b.progress[i], expected[i], 1e-9);
  EXPECT_TRUE(b.rt.sleeps().empty());

  auto req = b.requests().at(0);
  EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  EXPECT_EQ(req.header("Referer"), "https://www.bilibili.com");
  EXPECT_EQ(req.header("Connection"), "keep-alive");
  // A first request may accept compressed replies and asks for no range; a resumed one differs in
  // both, as the test with one cut shows.
  EXPECT_EQ(req.header("Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(req.header_count("Cookie"), 0);
  EXPECT_EQ(req.header_count("Range"), 0);
}

TEST(DownloadEngine, WithoutContentLengthCompleteAndSilent) {
  EngineBench b;
  std::string body = random_bytes(3 << 20);
  Reply r = Reply::text(body, "video/mp4");
  // A chunked reply names no total, so no percentage can be worked out and the callback must stay
  // unused, even at the end.
  r.chunked = true;
  b.serve({r});
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out, b.record()));
  EXPECT_TRUE(read_file(b.out) == body);
  EXPECT_TRUE(b.progress.empty());
}

TEST(DownloadEngine, NotFoundThreeTimesKeepsTheOlderFileAndLogsNoSignedQuery) {
  EngineBench b;
  b.serve({Reply::status_only(404)});
  write_file(b.out, "older content");
  ::testing::internal::CaptureStdout();
  bool ok = dl::download_file_with_progress(b.env, kUrl, b.out, b.record());
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  // 2 s after the first failure and 4 s after the second; after the third, the last by default,
  // there is nothing left to wait for.
  EXPECT_EQ(b.rt.sleeps(), (std::vector<double>{2, 4}));
  EXPECT_EQ(b.requests().size(), 3u);
  EXPECT_EQ(read_file(b.out), "older content");
  EXPECT_FALSE(b.work_file_left());
  // The host has to be in the log, which also proves that the capture worked; without this the two
  // checks for absent text could pass on an empty log.
  EXPECT_NE(log.find(kCdn), std::string::npos);
  EXPECT_EQ(log.find("SIGNED0123"), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
}

TEST(DownloadEngine, CutOnceResumesAtTheBytesHeld) {
  EngineBench b;
  std::string body = random_bytes(4 << 20);
  std::atomic<int> count{0};
  b.fake.on("GET", kCdn, kPath, ranged(body, {1}, true, &count));
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out, b.record()));
  EXPECT_TRUE(read_file(b.out) == body);
  auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The fake's cut reply delivers half the body, so 2097152 of 4194304 bytes are held and the
  // second request starts at that offset.
  EXPECT_EQ(reqs[1].header("Range"), "bytes=" + std::to_string(body.size() / 2) + "-");
  EXPECT_EQ(reqs[1].header("If-Range"), "\"v1\"");
  // The bytes held are of the unencoded form; the rest must be too.
  EXPECT_EQ(reqs[1].header("Accept-Encoding"), "identity");
  EXPECT_EQ(b.rt.sleeps(), (std::vector<double>{2}));
  EXPECT_EQ(b.progress.back(), 100);
}

TEST(DownloadEngine, CutOnceRangesIgnoredRestartsFromTheStart) {
  EngineBench b;
  std::string body = random_bytes(4 << 20, 9);
  std::atomic<int> count{0};
  // With ranges off the second reply is the whole body again. The engine must drop the half it
  // holds; appending would give a file of 6 MiB.
  b.fake.on("GET", kCdn, kPath, ranged(body, {1}, false, &count));
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out));
  EXPECT_TRUE(read_file(b.out) == body);  // not the first half twice
  EXPECT_EQ(b.requests().size(), 2u);
}

TEST(DownloadEngine, AlwaysCutFailsAndLeavesNothing) {
  EngineBench b;
  std::atomic<int> count{0};
  // The transfers of all three default tries are cut, so even resuming never reaches the end.
  b.fake.on("GET", kCdn, kPath, ranged(random_bytes(1 << 20), {1, 2, 3}, true, &count));
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out));
  EXPECT_EQ(b.rt.sleeps(), (std::vector<double>{2, 4}));
  EXPECT_EQ(count.load(), 3);
  EXPECT_FALSE(fs::exists(b.out));
  EXPECT_FALSE(b.work_file_left());
}

TEST(DownloadEngine, CancelInTheSecondTryStopsAtOnce) {
  EngineBench b;
  std::atomic<bool> cancel{false};
  std::atomic<int> count{0};
  std::string body = random_bytes(1 << 20);
  // The handler sets the flag once the second request has arrived, so the cancel falls into a
  // running transfer and not into the wait between tries.
  b.fake.on("GET", kCdn, kPath, [&](const LoggedRequest&) {
    Reply r = Reply::text(body, "video/mp4");
    if (++count == 1) {
      r.cut_transfer = true;
    } else {
      cancel = true;  // the user cancels while the second try waits for data
      r.delay = std::chrono::milliseconds(3000);
    }
    return r;
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out, nullptr, [&] { return cancel.load(); }));
  // Read in libcurl's progress callback: no waiting for the slow reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  // One wait, between the two tries. A cancelled try is not repeated, so no wait of 4 s follows.
  EXPECT_EQ(b.rt.sleeps(), (std::vector<double>{2}));
  EXPECT_EQ(count.load(), 2);
  EXPECT_FALSE(fs::exists(b.out));
  EXPECT_FALSE(b.work_file_left());
}

TEST(DownloadEngine, StalledTryFailsByTheLowSpeedLimit) {
  EngineBench b;
  // Under 1000 bytes per second for one second counts as stalled. The reply comes after 4 s, so
  // returning in less than 3 s shows that the limit ended the try.
  b.env.low_speed_bytes = 1000;
  b.env.low_speed_seconds = 1;
  b.serve({Reply::text("late", "video/mp4").after(std::chrono::milliseconds(4000))});
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out, nullptr, nullptr, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
  EXPECT_FALSE(b.work_file_left());
}

TEST(DownloadEngine, RetryCounts) {
  EngineBench b;
  b.serve({Reply::status_only(404)});
  // Zero tries means failure without a request. The list of requests is never reset, so the count
  // of 1 after the next call covers both calls.
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out, nullptr, nullptr, 0));
  EXPECT_TRUE(b.requests().empty());
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out, nullptr, nullptr, 1));
  EXPECT_EQ(b.requests().size(), 1u);
  EXPECT_TRUE(b.rt.sleeps().empty());
  EXPECT_FALSE(b.work_file_left());
}

TEST(DownloadEngine, CompressedReplyIsSavedDecoded) {
  using E = Reply::Encoding;
  // Media bytes, which hardly compress: far below the decoded-size ratio.
  std::string body = random_bytes(2 << 20, 3);
  for (E e : {E::Gzip, E::Zlib, E::RawDeflate, E::Brotli}) {
    const std::string encoded = vorlent::testing::encode(body, e);
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(std::string(vorlent::testing::encoding_name(e)) + (chunked ? " chunked" : ""));
      // A fresh bench per combination, so requests and progress from one case cannot hide in
      // another.
      EngineBench b;
      Reply r = Reply::text(encoded, "video/mp4");
      // The body is already compressed; this only names the encoding in the reply, and the fake
      // does not encode it again.
      r.pre_encoded = vorlent::testing::encoding_name(e);
      r.chunked = chunked;
      b.serve({r});
      ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out, b.record()));
      EXPECT_TRUE(read_file(b.out) == body);
      // Content-Length counts the compressed bytes: no percentages from it.
      EXPECT_TRUE(b.progress.empty());
    }
  }
  // Every Content-Encoding header counts, in order, whatever its case.
  for (const auto& c : vorlent::testing::coded_bodies(body)) {
    if (!c.read) continue;  // among the refused replies below
    SCOPED_TRACE(c.name);
    EngineBench b;
    b.serve({vorlent::testing::coded_reply(c, "video/mp4")});
    ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out, b.record()));
    EXPECT_TRUE(read_file(b.out) == body);
    EXPECT_TRUE(b.progress.empty());
    EXPECT_EQ(b.requests().size(), 1u);
  }
}

// Replies whose end cannot be trusted or that never end: none is saved as
// complete, the older file stays, and the work file never passes the cap.
TEST(DownloadEngine, RepliesWithoutATrustworthyEndAreRefused) {
  struct Case {
    const char* name;
    Reply reply;
    size_t tries;  // a reply over its cap is not asked for again
  };
  // 4 MiB, far below what the endless body and the decoded zeros would reach, and above the 1 MiB
  // bodies, so those are refused for their ending and not for their size.
  const std::int64_t cap = 4 << 20;
  std::vector<Case> cases;
  // The cases hold bare pointers into these strings. A deque leaves its elements in place when it
  // grows; a vector would move them, and the pointers to short names would dangle.
  std::deque<std::string> names;
  {
    Reply r = Reply::text(random_bytes(64 << 10), "video/mp4");
    r.endless = true;  // chunked filler without end
    cases.push_back({"endless chunked body", r, 1});
  }
  {
    // 64 MiB of zeros in some 64 KiB, declared by its Content-Length.
    Reply r = Reply::text(compress_zlib(std::string(64 << 20, '\0'), 15 + 16), "video/mp4");
    // The declared length counts the small compressed form and looks harmless. Only counting
    // decoded bytes, 64 MiB against a cap of 4 MiB, reveals the excess.
    r.pre_encoded = "gzip";
    cases.push_back({"gzip bomb", r, 1});
  }
  {
    Reply r = Reply::text(random_bytes(1 << 20), "video/mp4");
    r.unframed = true;
    r.cut_transfer = true;
    cases.push_back({"no length, closed half-way", r, 3});
  }
  {
    Reply r = Reply::text(random_bytes(1 << 20), "video/mp4");
    // Without a length or chunks the closing of the connection is the only end mark, and a cut
    // reply closes in the same way. Hence the whole body is refused too.
    r.unframed = true;  // whole, but it looks the same as a cut one
    cases.push_back({"no length, closed at the end", r, 3});
  }
  // Framed whole, but the compressed stream inside stops half-way: a cut
  // body, tried again like any other, never saved as the file.
  for (auto e : {Reply::Encoding::Gzip, Reply::Encoding::Zlib, Reply::Encoding::Brotli}) {
    for (bool chunked : {false, true}) {
      std::string whole = vorlent::testing::encode(random_bytes(1 << 20, 5), e);
      // Content-Length or the chunks match this half exactly, so the transfer itself succeeds;
      // only the decoder can tell that its stream has not ended.
      Reply r = Reply::text(whole.substr(0, whole.size() / 2), "video/mp4");
      r.pre_encoded = vorlent::testing::encoding_name(e);
      r.chunked = chunked;
      names.push_back(r.pre_encoded + " stream cut half-way, " + (chunked ? "chunked" : "with a length"));
      cases.push_back({names.back().c_str(), r, 3});
    }
  }
  // Bytes after a gzip member that begin no other member.
  for (const auto& c : vorlent::testing::coded_bodies(random_bytes(1 << 20, 5)))
    if (!c.read) cases.push_back({c.name, vorlent::testing::coded_reply(c, "video/mp4"), 3});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineBench b;
    b.env.unknown_length_cap = cap;
    b.serve({c.reply});
    write_file(b.out, "older content");
    const fs::path work = b.out.string() + ".tmp";
    std::uintmax_t most = 0;
    // Passed as the cancel check, which the engine calls during a transfer. It returns false, so
    // it never cancels, and it notes the largest size the work file had. The error code covers
    // moments when that file does not exist.
    auto watch_work_file = [&] {
      std::error_code ec;
      auto size = fs::file_size(work, ec);
      if (!ec) most = std::max(most, size);
      return false;
    };
    EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, b.out, nullptr, watch_work_file));
    EXPECT_EQ(read_file(b.out), "older content");
    EXPECT_FALSE(b.work_file_left());
    EXPECT_LE(most, static_cast<std::uintmax_t>(cap));
    EXPECT_EQ(b.requests().size(), c.tries);
  }
}

TEST(DownloadEngine, OnlyHttpUrlsAreFetched) {
  EngineBench b;
  b.serve({Reply::text("x")});
  for (const char* url : {"ftp://upos-sz-upcdnbda2.bilivideo.com/upgcxcode/v.m4s",
                          "file:///etc/passwd", "upgcxcode/v.m4s", ""})
    EXPECT_FALSE(dl::download_file_with_progress(b.env, url, b.out)) << url;
  // Refused before anything is sent; an address without a scheme and an empty one count as
  // failures too, not as crashes.
  EXPECT_TRUE(b.fake.requests().empty());
  EXPECT_FALSE(fs::exists(b.out));
}

TEST(DownloadEngine, SecondJobOnTheSameOutputIsRefused) {
  EngineBench b;
  b.serve({Reply::text("first", "video/mp4").after(std::chrono::milliseconds(800))});
  std::atomic<bool> first_ok{false};
  std::thread first([&] { first_ok = dl::download_file_with_progress(b.env, kUrl, b.out); });
  // Waits up to 1 s, 200 times 5 ms, for the first request. From then on the first job holds the
  // output, and its reply delayed by 800 ms leaves time for the second call.
  for (int i = 0; i < 200 && b.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(dl::output_in_use(b.out));
  // The same file written with an extra "."; a plain comparison of the path strings would take it
  // for another output.
  fs::path same = b.dir.path / "." / "video.m4s";
  EXPECT_FALSE(dl::download_file_with_progress(b.env, kUrl, same));
  first.join();
  EXPECT_TRUE(first_ok);
  // A single request shows that the second job was turned away before it reached the network.
  EXPECT_EQ(b.requests().size(), 1u);
  EXPECT_EQ(read_file(b.out), "first");
  EXPECT_FALSE(dl::output_in_use(b.out));
}

TEST(DownloadEngine, LeftoverWorkFileSymlinkIsNotFollowed) {
  EngineBench b;
  b.serve({Reply::text("fresh", "video/mp4")});
  fs::path victim = b.dir / "victim";
  write_file(victim, "keep me");
  // The link sits exactly where the work file goes. Opening it for writing in the usual way would
  // empty the victim, so the engine has to replace the link itself.
  fs::create_symlink(victim, b.out.string() + ".tmp");
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, b.out));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(b.out), "fresh");
}

TEST(DownloadEngine, MissingFolderIsCreated) {
  EngineBench b;
  b.serve({Reply::text("x", "video/mp4")});
  fs::path nested = b.dir / "a" / "b" / "v.mp4";
  ASSERT_TRUE(dl::download_file_with_progress(b.env, kUrl, nested));
  EXPECT_EQ(read_file(nested), "x");
}

TEST(DashPair, BothStreamsWithTheMeanAsTotal) {
  EngineBench b;
  // Different seeds and sizes, so streams saved under each other's name would fail the
  // comparisons.
  std::string video = random_bytes(12 << 20, 1);
  std::string audio = random_bytes(2 << 20, 2);
  b.fake.on("GET", kCdn, "/v.m4s", Reply::text(video, "video/mp4"));
  b.fake.on("GET", kCdn, "/a.m4s", Reply::text(audio, "audio/mp4"));
  std::vector<std::array<double, 3>> calls;
  auto [v_ok, a_ok] = dl::download_dash_streams_parallel(
      b.env, std::string("https://") + kCdn + "/v.m4s", std::string("https://") + kCdn + "/a.m4s",
      b.dir / "v.m4s", b.dir / "a.m4s",
      [&](double total, double v, double a) { calls.push_back({total, v, a}); });
  EXPECT_TRUE(v_ok);
  EXPECT_TRUE(a_ok);
  EXPECT_TRUE(read_file(b.dir / "v.m4s") == video);
  EXPECT_TRUE(read_file(b.dir / "a.m4s") == audio);
  ASSERT_FALSE(calls.empty());
  // The mean takes no account of size: video at 50 and audio at 100 give 75, although the video
  // here is six times as large.
  for (const auto& c : calls) EXPECT_DOUBLE_EQ(c[0], (c[1] + c[2]) / 2);
  EXPECT_EQ(calls.back(), (std::array<double, 3>{100, 100, 100}));
}

TEST(DashPair, CancelReturnsAtOnce) {
  EngineBench b;
  b.fake.on("GET", kCdn, "/v.m4s", Reply::text("v", "video/mp4").after(std::chrono::milliseconds(1500)));
  b.fake.on("GET", kCdn, "/a.m4s", Reply::text("a", "audio/mp4").after(std::chrono::milliseconds(1500)));
  // Shared, as the progress windows' flag is: the stream threads outlive the call.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    // After 300 ms both streams are waiting for replies that come at 1500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled_at = std::chrono::steady_clock::now();
    *cancel = true;
  });
  auto flags = dl::download_dash_streams_parallel(
      b.env, std::string("https://") + kCdn + "/v.m4s", std::string("https://") + kCdn + "/a.m4s",
      b.dir / "v.m4s", b.dir / "a.m4s", nullptr, [cancel] { return cancel->load(); });
  auto returned = std::chrono::steady_clock::now();
  // Joined before cancelled_at is read, because the other thread writes it without a lock.
  canceller.join();
  EXPECT_EQ(flags, std::make_pair(false, false));
  // Returning within 200 ms of the cancel, long before the replies are due, shows that the call
  // does not wait for its stream threads to finish.
  EXPECT_LT(returned - cancelled_at, std::chrono::milliseconds(200));
  // The stream threads stop on their own and clean up their work files.
  for (int i = 0; i < 300 && (dl::output_in_use(b.dir / "v.m4s") || dl::output_in_use(b.dir / "a.m4s")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop has waited up to 3 s, 300 times 10 ms, twice the delay of the replies. The threads
  // must be done before the bench goes, since they work in its folder.
  EXPECT_FALSE(dl::output_in_use(b.dir / "v.m4s"));
  EXPECT_FALSE(fs::exists(b.dir / "v.m4s.tmp"));
  EXPECT_FALSE(fs::exists(b.dir / "a.m4s.tmp"));
}
