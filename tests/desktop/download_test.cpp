// The download against a local https update server: retries, progress
// without a length, hash checks, short bodies, cancelling, and the check.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "desktop/update_download.h"
#include "desktop/updater.h"
#include "support/fake_service.h"
#include "update_server.h"
#include "zip_maker.h"
#include "support/temp_folder.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::UpdateServer;

// Runs download_update and check_for_update against a local HTTPS server and compares the result,
// the file on disk and what the hooks reported. A download test picks the server's archive and
// mode, may set hashes in config_, and calls run, which hands over the hooks of rec_; its sleep
// hook only takes notes, so retries cost no waiting time. The UpdateCheck tests need no fixture:
// they set a config document and look at the returned pair, whether an update is needed and the
// document if one was read. Bodies come from a fixed generator, with their hashes worked out here
// in lower case.
std::string hex_digest(const std::string& data, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    hex += digits[out[i] >> 4];
    hex += digits[out[i] & 0xF];
  }
  return hex;
}

// Xorshift from a fixed seed: the same length gives the same bytes in each run, and varied bytes
// make a lost or swapped chunk show in a comparison. The seed must not be 0, which the three
// shifts would leave at 0 for ever.
std::string pseudo_random_bytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// What the download thread told the window, in order.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::vector<double> sleeps;
  std::atomic<bool> cancel{false};

  DownloadHooks hooks() {
    DownloadHooks h;
    h.set_status = [this](const std::string& s) {
      std::lock_guard lock(mutex);
      statuses.push_back(s);
    };
    h.set_progress = [this](int v) {
      std::lock_guard lock(mutex);
      progress.push_back(v);
    };
    // Read without the mutex: the flag is atomic, since a test may set it from another thread
    // while the download runs.
    h.cancelled = [this] { return cancel.load(); };
    h.sleep = [this](double s) {
      std::lock_guard lock(mutex);
      sleeps.push_back(s);
    };
    return h;
  }
  // Takes no lock, so call it only once the download has returned.
  bool saw(const std::string& s) {
    return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlent::testing::make_temp_folder("download");
    config_.version = "9.0";
    config_.download_url = server_.archive_url();
    config_.filename = "update.zip";
  }
  void TearDown() override {
    vorlent::testing::remove_tree(dir_);
  }
  // Each call adds to the same rec_, so a test that runs more than once has to read its counts
  // before the next run.
  DownloadResult run() { return download_update(config_, dir_, *server_.network(), rec_.hooks()); }
  fs::path archive() const { return dir_ / TEMP_ZIP_NAME; }

  UpdateServer server_;
  fs::path dir_;
  UpdateConfig config_;
  Recorder rec_;
};

TEST_F(DownloadTest, ThreeFailuresThenSuccessShowsEveryRetry) {
  std::string body = pseudo_random_bytes(300000);
  server_.set_archive(body, UpdateServer::Mode::Plain, 3);
  config_.sha256 = hex_digest(body, EVP_sha256());
  config_.md5 = hex_digest(body, EVP_md5());
  DownloadResult r = run();
  ASSERT_EQ(r.end, DownloadEnd::Success) << r.failure_text;
  EXPECT_EQ(r.archive, archive());
  EXPECT_EQ(testing::read_file(archive()), body);
  std::vector<std::string> expected_start = {
      "正在连接更新服务器...",
      "连接失败，2秒后重试 (1/3)...",
      "正在重新连接更新服务器... (尝试 2)",
      "连接失败，2秒后重试 (2/3)...",
      "正在重新连接更新服务器... (尝试 3)",
      "连接失败，2秒后重试 (3/3)...",
      "正在重新连接更新服务器... (尝试 4)",
      "开始下载更新文件...",
  };
  ASSERT_GE(rec_.statuses.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(rec_.statuses.begin(),
                                     rec_.statuses.begin() + expected_start.size()),
            expected_start);
  // 300000 / 1024 is 292.97, shown as 293.0 KB; the part received is in whole megabytes, so it
  // stays at 0MB.
  EXPECT_TRUE(rec_.saw("正在下载更新文件... 0MB / 293.0 KB"));
  EXPECT_EQ(rec_.statuses.back(), "下载完成，正在校验文件完整性...");
  // Three pauses of twenty 0.1 s steps, none waited out.
  EXPECT_EQ(rec_.sleeps, std::vector<double>(60, 0.1));
  EXPECT_EQ(rec_.progress.back(), 95);
  EXPECT_NE(std::find(rec_.progress.begin(), rec_.progress.end(), 100), rec_.progress.end());
  // Three chunks of 128 KiB: 43, 87, 100 percent.
  std::vector<int> download_steps(rec_.progress.end() - 4, rec_.progress.end() - 1);
  // The slice leaves out the last value, the 95 to which the gauge steps back after 100.
  // Percentages are cut, not rounded: 131072 of 300000 bytes is 43.7 and gives 43, 262144 is 87.4
  // and gives 87.
  EXPECT_EQ(download_steps, (std::vector<int>{43, 87, 100}));
  for (const auto& req : server_.requests()) {
    EXPECT_EQ(req.user_agent, "vorlent-updater/1.0");
    EXPECT_FALSE(req.had_cookie);
  }
}

TEST_F(DownloadTest, WithoutLengthTheGaugeStopsAtNinety) {
  // Ten MiB are exactly 80 chunks of 128 KiB; the 5000 bytes more make a short last chunk, and the
  // size check below would notice if it were dropped.
  std::string body = pseudo_random_bytes(10 * 1024 * 1024 + 5000);
  server_.set_archive(body, UpdateServer::Mode::Chunked);
  DownloadResult r = run();
  ASSERT_EQ(r.end, DownloadEnd::Success) << r.failure_text;
  EXPECT_EQ(fs::file_size(archive()), body.size());
  EXPECT_EQ(*std::max_element(rec_.progress.begin(), rec_.progress.end()), 90);
  EXPECT_EQ(rec_.progress.back(), 90);
  EXPECT_TRUE(rec_.saw("正在下载更新文件... 已下载 8MB"));
  EXPECT_FALSE(rec_.saw("下载完成，正在校验文件完整性..."));
}

TEST_F(DownloadTest, WrongHashesGiveTheBoxAndNoArchive) {
  std::string body = pseudo_random_bytes(70000);
  std::string sha = hex_digest(body, EVP_sha256());
  std::string md5 = hex_digest(body, EVP_md5());
  // The label names the hash expected to fail and must be one that the case sets, because it picks
  // the optional that is read below.
  struct Case {
    std::optional<std::string> sha256, md5;
    std::string label, actual;
  } cases[] = {
      {std::string(64, 'a'), std::nullopt, "SHA256", sha},
      {std::nullopt, "0123456789ABCDEF0123456789abcdef", "MD5", md5},
      {sha, std::string(32, 'b'), "MD5", md5},  // both given: both must match
  };
  server_.set_archive(body);
  for (const auto& c : cases) {
    config_.sha256 = c.sha256;
    config_.md5 = c.md5;
    DownloadResult r = run();
    ASSERT_EQ(r.end, DownloadEnd::Failure) << c.label;
    const std::string& expected = c.label == "SHA256" ? *c.sha256 : *c.md5;
    // The box shows the first 16 characters of each hash, the expected one as configured: the
    // second case keeps its capitals, 0123456789ABCDEF.
    EXPECT_EQ(r.failure_text, "更新文件校验失败，请稍后重试。\n\n文件" + c.label + ": " +
                                  c.actual.substr(0, 16) + "...\n期望" + c.label + ": " +
                                  expected.substr(0, 16) + "...");
    EXPECT_FALSE(fs::exists(archive())) << c.label;
  }
}

TEST_F(DownloadTest, BodyCutShortIsAFailure) {
  server_.set_archive(pseudo_random_bytes(400000), UpdateServer::Mode::CutShort);
  DownloadResult r = run();
  ASSERT_EQ(r.end, DownloadEnd::Failure);
  EXPECT_EQ(r.failure_text.rfind("下载过程中连接断开，请检查网络连接。\n\n错误详情：", 0), 0u)
      << r.failure_text;
  EXPECT_TRUE(rec_.sleeps.empty());  // no retry once the download ran
}

TEST_F(DownloadTest, CancelDuringSlowBodyDeletesThePartialFile) {
  server_.set_archive("", UpdateServer::Mode::SlowEndless);
  // 1 KiB pieces never fill a chunk: the cancel must not wait for one.
  std::thread canceller([this] {
    while (server_.slow_pieces_sent() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The partial file has to be there before the cancel; otherwise its absence at the end would
    // not prove a deletion.
    EXPECT_TRUE(fs::exists(archive()));
    rec_.cancel = true;
  });
  DownloadResult r = run();
  // The thread uses members of the fixture, and destroying a std::thread that is not joined ends
  // the process.
  canceller.join();
  EXPECT_EQ(r.end, DownloadEnd::Cancelled);
  EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(DownloadTest, CancelDuringThePauseEndsAtTheNextStep) {
  server_.set_archive("x", UpdateServer::Mode::NotFound);
  DownloadHooks hooks = rec_.hooks();
  int steps = 0;
  hooks.sleep = [&](double) {
    // A pause has twenty steps. Cancelling in the fifth and still counting 5 at the end shows that
    // the flag is read between steps, not after the whole pause.
    if (++steps == 5) rec_.cancel = true;
  };
  DownloadResult r = download_update(config_, dir_, *server_.network(), hooks);
  EXPECT_EQ(r.end, DownloadEnd::Cancelled);
  EXPECT_EQ(steps, 5);
}

TEST_F(DownloadTest, FailureTextsByKind) {
  server_.set_archive("x", UpdateServer::Mode::NotFound);
  DownloadResult r = run();
  ASSERT_EQ(r.end, DownloadEnd::Failure);
  // An error answer is retried just like a refused connection below; the two differ in their text.
  EXPECT_EQ(r.failure_text.rfind("网络请求失败，已重试 3 次。\n\n错误详情：", 0), 0u) << r.failure_text;
  EXPECT_EQ(rec_.sleeps.size(), 60u);

  // Nothing listens there.
  config_.download_url = "https://localhost:1/update.zip";
  r = run();
  EXPECT_EQ(r.failure_text.rfind("无法连接到更新服务器，已重试 3 次，请检查网络连接。", 0), 0u)
      << r.failure_text;

  // Plain http is refused before any request.
  std::size_t before = server_.requests().size();
  config_.download_url = "http://localhost:" + std::to_string(server_.port()) + "/files/update.zip";
  r = run();
  EXPECT_EQ(r.failure_text.rfind("连接过程中发生意外错误：", 0), 0u) << r.failure_text;
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(DownloadTest, AnEarlierArchiveOrALinkInItsPlaceIsReplaced) {
  testing::write_file(dir_ / "target", "untouched");
  // Writing through this link would overwrite target. The link itself has to go, which the checks
  // below see from both sides.
  fs::create_symlink(dir_ / "target", archive());
  server_.set_archive("fresh");
  DownloadResult r = run();
  ASSERT_EQ(r.end, DownloadEnd::Success) << r.failure_text;
  EXPECT_FALSE(fs::is_symlink(archive()));
  EXPECT_EQ(testing::read_file(archive()), "fresh");
  EXPECT_EQ(testing::read_file(dir_ / "target"), "untouched");
}

TEST(UpdateCheck, AsksTheServerOnlyWhenDelivered) {
  UpdateServer server;
  server.set_config(R"({"version":"1.1.0.1","url":"https://localhost/u.zip","sha256":"ab"})");
  auto network = server.network();
  auto [skip, none] = check_for_update(*network, /*frozen=*/false);
  EXPECT_FALSE(skip);
  EXPECT_TRUE(server.requests().empty());

  auto [needed, cfg] = check_for_update(*network, true);
  EXPECT_TRUE(needed);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->sha256, "ab");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/update-config.json");
  EXPECT_FALSE(server.requests()[0].had_cookie);

  server.set_config(R"({"version":"1.1","url":"https://localhost/u.zip"})");
  auto [same, same_cfg] = check_for_update(*network, true);
  EXPECT_FALSE(same);
  EXPECT_TRUE(same_cfg);

  // Valid JSON that is not an object throws, while the failed connection below just gives an empty
  // config.
  server.set_config("[1]");
  EXPECT_THROW(check_for_update(*network, true), UpdateConfigError);

  // Without the test CA the certificate is not trusted: no update.
  auto untrusted = std::make_shared<service::NetworkConfig>(*network);
  untrusted->ca_file.clear();
  EXPECT_FALSE(check_for_update(*untrusted, true).second);
}

// The document compressed as the server chooses; cut half-way inside its
// compressed stream (framed whole), the half that arrives would still parse.
TEST(UpdateCheck, ACompressedDocumentIsReadOnlyWhenItsStreamEnds) {
  using E = testing::Reply::Encoding;
  UpdateServer server;
  auto network = server.network();
  std::string doc = R"({"version":"99.0","url":"https://localhost/u.zip"})";
  std::uint32_t x = 7;
  for (int i = 0; i < 40000; ++i) {  // under the document's cap
    x = x * 1103515245u + 12345u;
    // White space after the object is valid JSON, so only the unfinished stream can tell that half
    // is missing. Bits 16 and 17 choose the character: the first x is 3429651764, shifted 52332,
    // remainder 0, a space. The lowest two bits would repeat every four steps and compress to
    // almost nothing, so that half the stream might not hold the object.
    doc += " \n\t\r"[(x >> 16) % 4];
  }
  for (E e : {E::Gzip, E::Zlib, E::Brotli}) {
    SCOPED_TRACE(testing::encoding_name(e));
    std::string whole = testing::encode(doc, e);
    server.set_config(whole, {testing::encoding_name(e)});
    auto [needed, cfg] = check_for_update(*network, true);
    EXPECT_TRUE(needed);
    server.set_config(whole.substr(0, whole.size() / 2), {testing::encoding_name(e)});
    auto [cut_needed, cut_cfg] = check_for_update(*network, true);
    EXPECT_FALSE(cut_needed);
    EXPECT_FALSE(cut_cfg);
  }
  // Every Content-Encoding header counts, in order; a gzip member may only
  // be followed by another.
  std::vector<testing::CodedBody> cases = testing::coded_bodies(doc);
  // The compressed body is small but inflates to more than the cap; its extra spaces are valid
  // JSON, so size is the only ground to refuse it.
  cases.push_back({"inflating past the document's cap", {"identity", "gzip"},
                   testing::encode(doc + std::string(kMaxUpdateConfigBytes, ' '), E::Gzip), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_config(c.body, c.encodings);
    auto [needed, cfg] = check_for_update(*network, true);
    // Version 99.0 is newer, so one flag serves for both: whatever is read also asks for an
    // update.
    EXPECT_EQ(needed, c.read);
    EXPECT_EQ(cfg.has_value(), c.read);
  }
}

}  // namespace
}  // namespace vorlent::desktop
