// The upload worker against the fake creator host and a pinned upload host,
// over TLS with real libcurl.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/client_fixture.h"
#include "support/fake_upload.h"
#include "support/temp_folder.h"
#include "upload/upload_job.h"

using namespace vorlent::upload;
using namespace vorlent::testing;
using vorlent::service::Json;

namespace {

// Gives the 32 raw digest bytes, not hex, so the result suits comparison but not printing.
// Comparing digests keeps a failed check from dumping whole video contents into the test output.
std::string sha256(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

// Makes the input files of one job in a folder of its own. dir is initialised from folder, so
// folder has to stay declared first.
struct Files {
  TempFolder folder{"upjob"};
  std::filesystem::path dir = folder.path();
  std::string make(const std::string& name, size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    // Xorshift state. A state of zero would produce nothing but zeros, so the + 1 lets seed 0
    // start from 1. The same seed and size give the same bytes, while files made with different
    // seeds can be told apart.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Size 0 still creates the file, and the empty video case
    // relies on that.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

// Polls every 10 ms and counts sleeps, not clock time, so ms is a lower bound: the default 10000
// means 1000 sleeps plus the time spent in done.
bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

// Keeps what the upload reports. The callbacks hold this, so the recorder must stay in place for
// as long as the events are in use. While a job runs on another thread, the vectors may be read
// only under m; once run() has returned, the tests read them directly.
struct Recorder {
  std::mutex m;
  std::vector<std::string> lines, spoken;
  std::vector<int> overall, current;
  std::vector<std::string> overall_labels;
  std::function<void(int, const std::string&)> on_current;
  UploadEvents events() {
    UploadEvents e;
    e.log = [this](const std::string& l) { std::lock_guard g(m); lines.push_back(l); };
    e.speak = [this](const std::string& l) { std::lock_guard g(m); spoken.push_back(l); };
    e.overall = [this](int p, const std::string& l) {
      std::lock_guard g(m);
      overall.push_back(p);
      overall_labels.push_back(l);
    };
    e.current = [this](int p, const std::string& l) {
      {
        std::lock_guard g(m);
        current.push_back(p);
      }
      // Called after the lock is released: m is not recursive, so a hook that called logged()
      // under it would deadlock. Set on_current before the run starts, since it is read here
      // without the lock.
      if (on_current) on_current(p, l);
    };
    // Waits a tenth of the time asked for, so a 5 second delay takes half a second and retry cases
    // stay quick.
    e.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s / 10)); };
    return e;
  }
  bool logged(const std::string& line) {
    std::lock_guard g(m);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// A logged-in client, its fake hosts and a record that lacks only video_files, which each test
// supplies. The base class is built first, so fake exists by the time up is constructed on it.
struct Job : ClientFixture {
  FakeUpload up;
  Files files;
  UploadFlags flags;
  Recorder rec;
  UploadRecord record;
  explicit Job(std::int64_t chunk_size = 10 * 1048576) : ClientFixture(1), up(fake, chunk_size) {
    log_in("SESSVALUE-secret", "JCTVALUE-secret");
    record.title = "标题";
    record.tid = 17;
    record.tag = "a,b";
    record.desc = "简介";
    record.cover_path = files.make("cover.png", 300);
  }
  UploadOutcome run() { return run_upload(*client, record, flags, rec.events()); }
};

}  // namespace

TEST(UploadJob, ChunksSubmissionAndProgress) {
  Job j;
  const size_t size = 25 * 1048576;
  std::string path = j.files.make("我的视频.mp4", size);
  j.record.video_files = {path};
  auto outcome = j.run();
  ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Submitted) << outcome.error;
  EXPECT_EQ(outcome.bvid, "BV181vnexEmB");

  auto puts = j.up.puts();
  ASSERT_EQ(puts.size(), 3u);
  // Parts are recorded as they arrive, and chunks are sent in parallel, so they are put in part
  // order before being checked by index.
  std::sort(puts.begin(), puts.end(), [](auto& a, auto& b) { return a.part_number < b.part_number; });
  const std::int64_t MiB10 = 10 * 1048576;
  for (int i = 0; i < 3; ++i) {
    const auto& p = puts[static_cast<size_t>(i)];
    // The last chunk takes the remainder: 25 MiB less two chunks of 10 leaves 5. Its end is
    // exclusive, so it runs from 20 MiB to 25 MiB. Part numbers count from 1, chunk numbers from
    // 0.
    std::int64_t len = i < 2 ? MiB10 : static_cast<std::int64_t>(size) - 2 * MiB10;
    EXPECT_EQ(p.part_number, i + 1);
    EXPECT_EQ(p.chunk, i);
    EXPECT_EQ(p.chunks, 3);
    EXPECT_EQ(p.start, i * MiB10);
    EXPECT_EQ(p.end, i * MiB10 + len);
    EXPECT_EQ(p.size, len);
    EXPECT_EQ(p.total, static_cast<std::int64_t>(size));
  }
  std::string original;
  {
    std::ifstream in(path, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(sha256(j.up.received()), sha256(original));

  Json body = j.up.submission();
  ASSERT_TRUE(body.is_object());
  ASSERT_EQ(body["videos"].size(), 1u);
  EXPECT_EQ(body["videos"][0]["filename"], kUploadName);
  EXPECT_EQ(body["videos"][0]["title"], "我的视频");
  EXPECT_EQ(body["videos"][0]["cid"].get<std::int64_t>(), kSampleBizId);
  EXPECT_EQ(body["cover"], "https://archive.biliimg.com/bfs/archive/77906db03b1eefac02613de184afad03f7bc58d7.jpg");
  EXPECT_EQ(body["title"], "标题");
  EXPECT_EQ(body["tid"], 17);
  EXPECT_FALSE(body.contains("source"));

  EXPECT_EQ(j.rec.overall, (std::vector<int>{0, 10, 90, 100}));
  EXPECT_EQ(j.rec.overall_labels.back(), "上传完成！");
  EXPECT_EQ(j.rec.current.front(), 0);
  EXPECT_EQ(j.rec.current.back(), 100);
  std::vector<std::string> expected_tail = {"提交稿件...", "稿件提交成功！", "AV号: 112861976201494", "BV号: BV181vnexEmB"};
  // Must stop the test here, because end() - 4 below is invalid on a shorter log.
  ASSERT_GE(j.rec.lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(j.rec.lines.end() - 4, j.rec.lines.end()), expected_tail);
  EXPECT_EQ(j.rec.lines[0], "开始上传封面...");
  EXPECT_EQ(j.rec.lines[2], "开始上传视频 1/1: 我的视频.mp4");
  // Speech: started, every tenth of the file, finished; the outcome is the
  // window's box, not spoken as well.
  EXPECT_EQ(j.rec.spoken.front(), "开始上传视频 1/1: 我的视频.mp4");
  EXPECT_EQ(j.rec.spoken.back(), "视频 1/1 上传完成");
  // Chunks finish in any order, so which tenths are crossed varies; each is
  // said once, rising, and never 100.
  std::vector<int> tenths;
  for (const auto& s : j.rec.spoken)
    if (s.rfind("当前文件 ", 0) == 0) tenths.push_back(std::stoi(s.substr(std::string("当前文件 ").size())));
  ASSERT_FALSE(tenths.empty());
  for (size_t i = 0; i < tenths.size(); ++i) {
    EXPECT_EQ(tenths[i] % 10, 0);
    EXPECT_LT(tenths[i], 100);
    if (i > 0) {
      EXPECT_GT(tenths[i], tenths[i - 1]);
    }
  }
}

TEST(UploadJob, ThreeFilesGaugeAndPartsInOrder) {
  Job j;
  // Sizes 1000 to 1002 and seeds 1 to 3 make the files differ in both length and content.
  for (int i = 0; i < 3; ++i) j.record.video_files.push_back(j.files.make("p" + std::to_string(i) + ".mp4", 1000 + i, i + 1));
  auto outcome = j.run();
  ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Submitted) << outcome.error;
  // The files share the span from 10 to 90, rounded down: 10 + 80 * 1 / 3 gives 36, 10 + 80 * 2 /
  // 3 gives 63, and the third file reaches 90.
  EXPECT_EQ(j.rec.overall, (std::vector<int>{0, 10, 36, 63, 90, 100}));
  EXPECT_EQ(j.up.submission()["videos"].size(), 3u);
  EXPECT_EQ(j.up.submission()["videos"][2]["title"], "p2");
}

TEST(UploadJob, FailuresEndWithTheirStepAndNothingAfter) {
  // error_start is only a prefix, since some errors go on with a path or a detail. submitted means
  // that the submission request was sent, so it is true even where the host refuses it.
  struct Case {
    const char* name;
    std::function<void(Job&)> arrange;
    std::string error_start;
    bool preupload_sent;
    bool submitted;
  };
  std::vector<Case> cases = {
      {"missing cover", [](Job& j) { j.record.cover_path = (j.files.dir / "none.png").string(); },
       "读取封面失败: 文件不存在: ", false, false},
      {"cover reply without a URL",
       [](Job& j) { j.fake.on("POST", kCreatorHost, "/x/vu/web/cover/up", Reply::envelope(0, Json::object())); },
       "上传封面失败: ", false, false},
      {"cover refused",
       [](Job& j) { j.fake.on("POST", kCreatorHost, "/x/vu/web/cover/up", Reply::envelope(-400, nullptr, "封面过小")); },
       "上传封面失败: 封面过小", false, false},
      {"empty video", [](Job& j) { j.record.video_files = {j.files.make("empty.mp4", 0)}; }, "文件为空: ", false, false},
      {"chunk failing ten times", [](Job& j) { j.up.fail_part(1, 10); }, "上传分片1失败（已重试10次）: ", true, false},
      {"submission without bvid",
       [](Job& j) {
         j.fake.on("POST", kCreatorHost, "/x/vu/web/add/v3", Reply::envelope(0, {{"aid", 1}}));
       },
       "提交稿件失败: ", true, true},
      {"submission refused",
       [](Job& j) { j.fake.on("POST", kCreatorHost, "/x/vu/web/add/v3", Reply::envelope(21001, nullptr, "标题过长")); },
       "提交稿件失败: 标题过长", true, true},
  };
  for (auto& c : cases) {
    // A fresh job for each case keeps replies and request counts from carrying over. arrange runs
    // after the default video is set, so a case can replace it.
    Job j;
    j.record.video_files = {j.files.make("v.mp4", 2000)};
    c.arrange(j);
    auto outcome = j.run();
    EXPECT_EQ(outcome.kind, UploadOutcome::Kind::Failed) << c.name;
    EXPECT_EQ(outcome.error.rfind(c.error_start, 0), 0u) << c.name << ": " << outcome.error;
    EXPECT_EQ(j.rec.lines.back(), "上传失败: " + outcome.error) << c.name;
    for (const auto& s : j.rec.spoken) EXPECT_EQ(s.find("上传失败"), std::string::npos) << c.name << ": the box says it";
    EXPECT_EQ(j.up.preuploads() > 0, c.preupload_sent) << c.name;
    EXPECT_EQ(j.fake.count("/x/vu/web/add/v3") > 0, c.submitted) << c.name;
    for (const auto& l : j.rec.lines) EXPECT_EQ(l.find("成功！"), std::string::npos) << c.name;
  }
}

TEST(UploadJob, CancelInTheLastFileMakesNoSubmissionAndNoCancelLine) {
  Job j;
  j.record.video_files = {j.files.make("a.mp4", 3000, 1), j.files.make("b.mp4", 3000, 2)};
  // Reacts to the label of the second file only, so the cancel lands while the last file is in
  // progress, with no later file to stop before.
  j.rec.on_current = [&](int, const std::string& label) {
    if (label.rfind("上传: b.mp4", 0) == 0) j.flags.cancelled = true;
  };
  auto outcome = j.run();
  EXPECT_EQ(outcome.kind, UploadOutcome::Kind::Cancelled);
  EXPECT_EQ(j.up.preuploads(), 2u) << "the last file is finished";
  EXPECT_EQ(j.fake.count("/x/vu/web/add/v3"), 0u);
  EXPECT_FALSE(j.rec.logged("用户取消上传"));
  EXPECT_FALSE(j.rec.logged("提交稿件..."));

  // A cancel in the first file stops before the next one, with the line.
  Job k;
  k.record.video_files = {k.files.make("a.mp4", 3000, 1), k.files.make("b.mp4", 3000, 2)};
  k.rec.on_current = [&](int, const std::string&) { k.flags.cancelled = true; };
  EXPECT_EQ(k.run().kind, UploadOutcome::Kind::Cancelled);
  EXPECT_EQ(k.up.preuploads(), 1u);
  EXPECT_TRUE(k.rec.logged("用户取消上传"));
}

TEST(UploadJob, PauseHoldsEveryChunkThreadUntilResumed) {
  // Four chunks of 1 MiB: three in flight, the fourth must wait.
  Job j(1048576);
  j.record.video_files = {j.files.make("v.mp4", 4 * 1048576)};
  // Set before the worker starts, so the pause is already in force when the first chunks begin.
  j.flags.paused = true;
  std::atomic<bool> done{false};
  UploadOutcome outcome;
  std::thread worker([&] {
    outcome = j.run();
    done = true;
  });
  ASSERT_TRUE(wait_until([&] { return j.up.puts().size() >= 3; }));
  // A fourth request can only be shown absent by giving it time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(j.up.puts().size(), 3u) << "no new chunk begins while paused";
  {
    // The worker is still running, so the recorder has to be locked here.
    std::lock_guard g(j.rec.m);
    EXPECT_EQ(j.rec.current, std::vector<int>{0}) << "no chunk reports while paused";
  }
  EXPECT_FALSE(done);
  j.flags.paused = false;
  // outcome is a plain variable written by the worker; joining first makes it sound to read.
  worker.join();
  EXPECT_EQ(outcome.kind, UploadOutcome::Kind::Submitted) << outcome.error;
  EXPECT_EQ(j.up.puts().size(), 4u);
}

TEST(UploadJob, SecretsNeverReachTheLogOrStandardOutput) {
  Job j;
  j.record.video_files = {j.files.make("v.mp4", 2000)};
  const std::string auth = sample_json("member.bilibili.com/preupload.json")["auth"];
  // Failures whose texts could carry the secrets: a refused init echoing
  // the token and the login values.
  j.fake.on("POST", kUposHost, kUposPath,
            Reply::json({{"OK", 0}, {"auth", auth}, {"echo", "SESSVALUE-secret JCTVALUE-secret"}}));
  ::testing::internal::CaptureStdout();
  // Only the run is captured. The capture is ended before the assertions, so their own messages
  // still reach the console.
  auto outcome = j.run();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
  std::string all = out;
  for (const auto& l : j.rec.lines) all += l + "\n";
  for (const auto& l : j.rec.spoken) all += l + "\n";
  for (const std::string& secret : {auth, std::string("SESSVALUE-secret"), std::string("JCTVALUE-secret")})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
  // Shows that the run got as far as the echoing reply; a failure at an earlier step would pass
  // the search above without testing anything.
  EXPECT_NE(outcome.error.find("初始化上传失败"), std::string::npos);
}
