// The download jobs end to end: real libcurl against the fake service, the
// streams made by ffmpeg and served from a pinned CDN host, real ffmpeg for
// the merges, checked with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "download/download_jobs.h"
#include "download/download_rules.h"
#include "platform/process.h"
#include "service/bili_api.h"
#include "support/fake_service.h"
#include "support/unrelated_ca.h"
#include "stream_fixture.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
namespace fs = std::filesystem;
using nlohmann::json;
using vorlent::platform::run_program;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::read_file;
using vorlent::testing::Reply;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;
using namespace vorlent::testing;

namespace {

class DownloadJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    media();
    fake.with_wbi_keys();
    client = std::make_shared<vorlent::service::BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
    ctx.client = client;
    ctx.env = dl::make_download_env(fake.config(), rt.runtime());
    // Read afresh on each call, so another thread can set the flag while a job is already running.
    ctx.cancelled = [this] { return cancel.load(); };
    // An empty optional here means that no ffmpeg was found; tests get that with `ffmpeg.reset()`.
    ctx.find_ffmpeg = [this] { return ffmpeg; };
    // The text comes first in the arguments but the title first in the stored string, as
    // "title|text". The lock covers a call from a thread other than the test's; tests read `boxes`
    // after the job has returned.
    ctx.box = [this](const std::string& text, const std::string& title, dl::JobBoxKind) {
      std::lock_guard<std::mutex> lock(mu);
      boxes.push_back(title + "|" + text);
    };
    // Work folders go under `temp`, apart from the results in `out`, so leftovers and finished
    // files can be checked separately.
    ctx.work_root = temp.path;
  }

  // Streams of one video under /tag/.
  void serve_streams(const std::string& tag) {
    // The tag must be the one given to `dash_reply`, whose stream URLs point into the same folder:
    // "s" gives /s/v.m4s and /s/a.m4s.
    fake.on("GET", kCdn, "/" + tag + "/v.m4s", Reply::text(media().video, "video/mp4"));
    fake.on("GET", kCdn, "/" + tag + "/a.m4s", Reply::text(media().audio, "audio/mp4"));
  }
  // The two pages have different cids, 500 and 501 by default, so a job that picked the wrong page
  // would show it in its play request.
  void serve_view(std::int64_t cid = 500) {
    fake.get("/x/web-interface/view",
             Reply::envelope(0, {{"bvid", "BV1xx"}, {"pages", {{{"cid", cid}, {"page", 1}}, {{"cid", cid + 1}, {"page", 2}}}}}));
  }
  // The XML goes out as raw deflate, so a danmaku track in the result also proves that the body
  // was decoded.
  void serve_danmaku(std::int64_t cid) {
    fake.on("GET", "comment.bilibili.com", "/" + std::to_string(cid) + ".xml",
            Reply::text(kDanmakuXml, "text/xml").encoded(Reply::Encoding::RawDeflate));
  }
  // Kept in request order with repeats, so a test can check both which cid was used and how often
  // it was asked for.
  std::vector<std::string> play_cids() {
    std::vector<std::string> out;
    for (auto& r : fake.requests_to("/x/player/wbi/playurl")) out.push_back(r.param("cid"));
    return out;
  }

  // The cid is left unset, which makes the job look it up in the view reply. Tests that set
  // `job.cid` need no `serve_view()`.
  dl::VideoJob video_job(const std::string& title = "T") {
    dl::VideoJob j;
    j.bvid = "BV1xx";
    j.title = title;
    j.qn = 80;
    j.save_dir = out.path.string();
    return j;
  }

  // Members are destroyed in reverse order, so the context and the client go before the runtime
  // and the service they were built on.
  FakeService fake;
  FakeRuntime rt;
  TempDir out, temp;
  std::shared_ptr<vorlent::service::BiliClient> client;
  dl::JobContext ctx;
  std::atomic<bool> cancel{false};
  std::optional<std::string> ffmpeg = std::string("ffmpeg");
  std::mutex mu;
  std::vector<std::string> boxes;
  std::vector<std::string> statuses;
  // Statuses alone are collected; the other two callbacks are null, so the video jobs here must
  // run without them.
  dl::VideoReport report{[this](const std::string& s) {
                           std::lock_guard<std::mutex> lock(mu);
                           statuses.push_back(s);
                         },
                         nullptr, nullptr};
};

// The danmaku is on offer in both rounds, so its absence from the first file comes from the job's
// flag and not from a missing reply.
TEST_F(DownloadJobs, DashVideoWithAndWithoutTheDanmakuTrack) {
  serve_view();
  serve_streams("s");
  serve_danmaku(500);
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  for (bool danmaku : {false, true}) {
    SCOPED_TRACE(danmaku);
    // A different title per round keeps the second result from landing on the first, so both files
    // can be listed at the end.
    auto job = video_job(danmaku ? "D" : "T");
    job.merge_danmaku = danmaku;
    dl::JobOutcome o = dl::run_video_job(job, ctx, report);
    ASSERT_TRUE(o.success) << o.message;
    json s = streams(out / (job.title + ".mp4"));
    EXPECT_EQ(count_of(s, "video"), 1);
    EXPECT_EQ(count_of(s, "audio"), 1);
    EXPECT_EQ(has_danmaku_track(s), danmaku);
    EXPECT_EQ(work_entries(temp.path), 0u) << "the job folder goes with the job";
  }
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"D.mp4", "T.mp4"}));
  // The first page's cid from the view, asked once per job.
  EXPECT_EQ(play_cids(), (std::vector<std::string>{"500", "500"}));
  EXPECT_EQ(fake.count("/x/web-interface/view"), 2u);
}

// The danmaku is an extra: with a 404 for it the video is still merged and the job succeeds, and
// the user learns of the loss from a status line.
TEST_F(DownloadJobs, ADanmakuFailureOnlyShowsInTheStatus) {
  serve_view();
  serve_streams("s");
  fake.on("GET", "comment.bilibili.com", "/500.xml", Reply::status_only(404));
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  auto job = video_job();
  job.merge_danmaku = true;
  dl::JobOutcome o = dl::run_video_job(job, ctx, report);
  ASSERT_TRUE(o.success) << o.message;
  bool seen = false;
  // `rfind` with position 0 can match at the start alone, which makes it a prefix test; the rest
  // of the line is left open. Other statuses may come before or after it.
  for (auto& s : statuses) seen |= s.rfind("弹幕处理失败: ", 0) == 0;
  EXPECT_TRUE(seen);
  // One wait of 1.0 is asked of the runtime in the whole job; a further wait would make the list
  // longer and fail here.
  EXPECT_EQ(rt.sleeps(), (std::vector<double>{1.0}));
  EXPECT_FALSE(has_danmaku_track(streams(out / "T.mp4")));
}

// A `dash` that is empty or null holds no streams, so the job asks a second time for a plain file.
// One segment is saved as it is; two are refused, since saving the first would leave the user with
// part of the video.
TEST_F(DownloadJobs, EmptyDashAsksForTheFileAndRefusesSeveralSegments) {
  // Taken in order, two per job: the first job gets the empty object and then one segment, the
  // second gets null and then two segments.
  fake.on("GET", "api.bilibili.com", "/x/player/wbi/playurl",
          std::vector<Reply>{Reply::envelope(0, {{"dash", json::object()}}),
                              Reply::envelope(0, {{"durl", {{{"url", kCdnUrl + "/f/m.mp4"}}}}}),
                              Reply::envelope(0, {{"dash", nullptr}}),
                              Reply::envelope(0, {{"durl", {{{"url", kCdnUrl + "/f/m.mp4"}}, {{"url", kCdnUrl + "/f/m2.mp4"}}}}})});
  fake.on("GET", kCdn, "/f/m.mp4", Reply::text(media().mp4, "video/mp4"));
  auto job = video_job();
  job.cid = 77;
  dl::JobOutcome o = dl::run_video_job(job, ctx, report);
  ASSERT_TRUE(o.success) << o.message;
  // The same bytes as served: a single file is stored without passing through ffmpeg.
  EXPECT_TRUE(read_file(out / "T.mp4") == media().mp4);
  // Read before the second job runs, so the log holds the first job's two requests: `fnval` 16 for
  // streams, then 1 for the file, with the job's own cid.
  auto asked = fake.requests_to("/x/player/wbi/playurl");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].param("fnval"), "16");
  EXPECT_EQ(asked[1].param("fnval"), "1");
  EXPECT_EQ(asked[1].param("cid"), "77");

  // A new title, because T.mp4 from the first job is still there and would hide whether the
  // refused job wrote something.
  job.title = "Two";
  o = dl::run_video_job(job, ctx, report);
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.message, "视频下载失败: 该视频分为 2 段，只能下载单段的文件");
  EXPECT_FALSE(fs::exists(out / "Two.mp4"));
}

// An endless body, and one whose frame is whole but whose gzip stream stops
// half-way: neither is saved, and the user reads why.
TEST_F(DownloadJobs, FilesNotWhollyDownloadedFailWithTheText) {
  struct Case {
    const char* name;
    Reply reply;
    size_t requests;  // an endless one is not asked for again
  };
  Reply endless = Reply::text(media().mp4, "video/mp4");
  endless.endless = true;
  // Compressed here and cut afterwards. Half of the gzip bytes make a complete HTTP body, so the
  // transfer itself ends well and the break shows when the gzip stream is decoded.
  const std::string whole = vorlent::testing::encode(media().mp4, Reply::Encoding::Gzip);
  Reply cut = Reply::text(whole.substr(0, whole.size() / 2), "video/mp4");
  cut.pre_encoded = "gzip";
  // The cut stream is asked for three times, the first try and two more, before the job gives up.
  const Case cases[] = {{"endless", endless, 1}, {"gzip stream cut half-way", cut, 3}};
  fake.on("GET", "api.bilibili.com", "/x/player/wbi/playurl",
          Reply::envelope(0, {{"durl", {{{"url", kCdnUrl + "/f/m.mp4"}}}}}));
  // 2 << 20 is 2,097,152 bytes. The endless reply has to be stopped by a limit, and a low one
  // keeps the test short.
  ctx.env.unknown_length_cap = 2 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", kCdn, "/f/m.mp4", c.reply);
    // The request count below is per case; without clearing, the second case would also count the
    // endless request and see 4 instead of 3.
    fake.clear_log();
    auto job = video_job();
    job.cid = 77;
    dl::JobOutcome o = dl::run_video_job(job, ctx, report);
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.message, "视频下载失败: 文件未完整下载");
    EXPECT_TRUE(names_in(out.path).empty());
    EXPECT_EQ(fake.requests_to("/f/m.mp4").size(), c.requests);
  }
}

// The streams' host speaks TLS; a CA file that is gone or holds another CA
// fails each download as a secure connection that cannot be made, not as a
// stream that came short, for a video of DASH streams, one MP4 file and the
// audio alone.
TEST_F(DownloadJobs, TlsFailuresOfTheStreamsAreSaidAsSuch) {
  serve_view();
  serve_streams("s");
  fake.on("GET", kCdn, "/f/m.mp4", Reply::text(media().mp4, "video/mp4"));
  // This file exists and can be read but holds a CA foreign to the service's certificate;
  // absent-ca.pem is not written at all. The two faults have different texts.
  write_unrelated_ca(temp / "unrelated-ca.pem");
  const struct {
    const char* name;
    std::string ca_file;
    std::string reason;
  } cas[] = {
      {"no CA file", (temp / "absent-ca.pem").string(),
       "安全连接无法建立：用来验证服务器证书的 CA 证书文件缺失或无法读取"},
      {"another CA", (temp / "unrelated-ca.pem").string(), "安全连接无法建立：服务器的证书未通过验证"},
  };
  // The head of the message names what was being fetched and the CA case gives the reason, so the
  // expected text is the two joined, for three jobs times two CA cases.
  const struct {
    const char* name;
    json play;
    bool audio_only;
    const char* head;
  } jobs[] = {
      {"DASH streams", dash_reply("s"), false, "视频下载失败: "},
      {"one MP4 file", json{{"code", 0}, {"data", {{"durl", {{{"url", kCdnUrl + "/f/m.mp4"}}}}}}}, false,
       "视频下载失败: "},
      {"the audio alone", dash_reply("s"), true, "音频下载失败: "},
  };
  for (const auto& ca : cas) {
    // The path is changed on a copy, because the client made in SetUp was given the original
    // configuration and must still get its view and play replies.
    auto config = std::make_shared<vorlent::service::NetworkConfig>(*fake.config());
    config->ca_file = ca.ca_file;
    // The service's own calls still verify; only the streams' connections fail.
    ctx.env = dl::make_download_env(config, rt.runtime());
    for (const auto& job : jobs) {
      SCOPED_TRACE(std::string(ca.name) + ", " + job.name);
      fake.get("/x/player/wbi/playurl", Reply::json(job.play));
      fake.clear_log();
      dl::JobOutcome o;
      if (job.audio_only) {
        dl::AudioJob a;
        a.bvid = "BV1xx";
        a.title = "A";
        a.save_dir = out.path.string();
        o = dl::run_audio_job(a, ctx, {});
      } else {
        o = dl::run_video_job(video_job(), ctx, report);
      }
      EXPECT_FALSE(o.success);
      EXPECT_EQ(o.message, job.head + ca.reason);
      EXPECT_TRUE(names_in(out.path).empty());
      // The handshake fails before an HTTP request can be sent, so the service has no stream or
      // file request in its log.
      EXPECT_TRUE(fake.requests_to("/s/v.m4s").empty() && fake.requests_to("/f/m.mp4").empty());
    }
  }
}

// Without ffmpeg the job counts as failed, yet the downloaded streams are kept in the work folder.
// The box has to give their paths, or the user could not find them.
TEST_F(DownloadJobs, WithoutFfmpegBothStreamsStayAndTheBoxNamesThem) {
  serve_view();
  serve_streams("s");
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  ffmpeg.reset();
  dl::JobOutcome o = dl::run_video_job(video_job(), ctx, report);
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.message, "未检测到ffmpeg,无法合并");
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& box = boxes[0];
  EXPECT_EQ(box.rfind("提示|音视频流已下载,但未检测到ffmpeg,无法合并。\n视频流: ", 0), 0u) << box;
  // Takes the text from behind the label up to the end of that line. If no newline follows, the
  // length is larger than what is left and `substr` stops at the end of the string.
  auto path_after = [&](const std::string& label) {
    size_t at = box.find(label) + label.size();
    return box.substr(at, box.find('\n', at) - at);
  };
  fs::path v = path_after("视频流: "), a = path_after("音频流: ");
  EXPECT_TRUE(read_file(v) == media().video);
  EXPECT_TRUE(read_file(a) == media().audio);
  // Each job has its own folder, so a stream lies two levels below bili_download: work root,
  // bili_download, job folder, file.
  EXPECT_EQ(v.parent_path().parent_path(), temp.path / "bili_download");
  EXPECT_FALSE(fs::exists(out / "T.mp4"));
}

// The cancel comes from a second thread while the job blocks this one. The job must end soon,
// report itself as cancelled and clear both the save folder and its work folder.
TEST_F(DownloadJobs, ACancelMidStreamLeavesNothing) {
  serve_view();
  // Replies that never end.
  Reply slow = Reply::text(media().video, "video/mp4");
  slow.endless = true;
  fake.on("GET", kCdn, "/s/v.m4s", slow);
  fake.on("GET", kCdn, "/s/a.m4s", slow);
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  // Cancelled once a stream is running, however slow the machine.
  std::atomic<std::chrono::steady_clock::time_point> cancelled_at{};
  std::thread canceller([this, &cancelled_at] {
    // The limit keeps the thread from waiting forever if no stream is asked for; the flag is then
    // set anyway, so the job can end and `join` returns.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fake.count("/s/v.m4s") == 0 && fake.count("/s/a.m4s") == 0 &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stored before the flag is set, so the time measured below covers the job's whole reaction,
    // from the cancel to its return.
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  dl::JobOutcome o = dl::run_video_job(video_job(), ctx, report);
  canceller.join();
  EXPECT_TRUE(o.cancelled);
  EXPECT_EQ(o.message, "用户取消");
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.load(), std::chrono::seconds(5));
  EXPECT_TRUE(names_in(out.path).empty());
  EXPECT_EQ(work_entries(temp.path), 0u);
}

// Three runs of one job into the same folder, with a working ffmpeg, a failing one and none. The
// files of earlier runs stay, so the names count on: Song, Song_1, Song_2.
TEST_F(DownloadJobs, AudioRemuxedKeptOnFailureAndAsDeliveredWithoutFfmpeg) {
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s", {80}, {30216, 30232, 30280})));
  serve_streams("s");
  TempDir bin;
  fs::path failing = bin / "ffmpeg-fails";
  // Stands in for an ffmpeg that starts but fails. Its stderr line must reach the user's box
  // unchanged, with the newline that `echo` adds.
  write_file(failing, "#!/bin/sh\necho 'Could not write header' >&2\nexit 1\n");
  fs::permissions(failing, fs::perms::owner_all);
  dl::AudioJob job;
  job.bvid = "BV1xx";
  job.cid = 9;
  // Spaces and dots at both ends are dropped, so the files begin with "Song".
  job.title = " .Song. ";
  job.audio_qn = 30251;  // not offered: the highest id
  job.save_dir = out.path.string();

  struct Case {
    std::optional<std::string> ffmpeg;
    bool success;
    std::string file;
  } cases[] = {{"ffmpeg", true, "Song.m4a"}, {failing.string(), false, "Song_1.m4a"}, {std::nullopt, true, "Song_2.m4a"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    ffmpeg = c.ffmpeg;
    boxes.clear();
    dl::JobOutcome o = dl::run_audio_job(job, ctx, {});
    EXPECT_EQ(o.success, c.success) << o.message;
    EXPECT_EQ(o.output, out / c.file);
    // An empty optional compares unequal to a string, so the run without ffmpeg goes to the other
    // branch, together with the failing one.
    if (c.ffmpeg == std::string("ffmpeg")) {
      json s = streams(out / c.file);
      EXPECT_EQ(count_of(s, "audio"), 1);
      EXPECT_NE(read_file(out / c.file), media().audio) << "remuxed";
    } else {
      // With a failing ffmpeg the job reports failure but still leaves the delivered stream under
      // the final name.
      EXPECT_TRUE(read_file(out / c.file) == media().audio) << "the stream as delivered";
    }
    if (!c.success) {
      EXPECT_EQ(o.message, "音频转换失败");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "错误|音频转换失败:\nCould not write header\n");
    }
  }
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"Song.m4a", "Song_1.m4a", "Song_2.m4a"}));
  // The asked audio id is not sent as `qn`: the three requests carry 64, and the audio is picked
  // from the reply.
  for (auto& r : fake.requests_to("/x/player/wbi/playurl")) EXPECT_EQ(r.param("qn"), "64");
}

// Five rows, two saved and three failed: one refused by the service and two without a video id. A
// failed row does not stop the ones after it.
TEST_F(DownloadJobs, VideoBatchCountsEveryRow) {
  fake.get("/x/web-interface/view", Reply::envelope(0, {{"pages", {{{"cid", 500}}}}}));
  serve_streams("s");
  // The second row's play URL fails; the others answer.
  fake.on("GET", "api.bilibili.com", "/x/player/wbi/playurl", [](const LoggedRequest& r) {
    if (r.param("bvid") == "BV2bad") return Reply::envelope(-404, nullptr, "啥都木有");
    return Reply::json(dash_reply("s"));
  });
  dl::BatchJob job;
  // Rows one and three share a title on purpose. The last two have no usable id; an empty `av_id`
  // counts as none.
  job.rows = {{{"bvid", "BV1a"}, {"title", "甲"}},
              {{"bvid", "BV2bad"}, {"title", "乙"}},
              {{"bvid", "BV3c"}, {"title", "甲"}},
              {{"title", "用户"}},
              {{"av_id", ""}, {"title", "文件夹"}}};
  job.qn = 80;
  job.save_dir = out.path.string();
  write_file(out / "甲.mp4", "older");
  std::vector<std::string> details;
  dl::BatchReport report;
  report.progress = [&](int, const std::string& d) { details.push_back(d); };
  dl::BatchOutcome o = dl::run_video_batch(job, ctx, report);
  EXPECT_FALSE(o.cancelled);
  EXPECT_EQ(o.success_count, 2);
  EXPECT_EQ(o.failed_count, 3);
  // A row without an id is listed with the reason behind its title, a row whose download failed
  // with the title alone.
  EXPECT_EQ(o.failed, (std::vector<std::string>{"乙", "用户 (缺少视频ID)", "文件夹 (缺少视频ID)"}));
  // The same title twice: the older file is replaced, the second gets "_1".
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"甲.mp4", "甲_1.mp4"}));
  EXPECT_NE(read_file(out / "甲.mp4"), "older");
  EXPECT_EQ(count_of(streams(out / "甲_1.mp4"), "audio"), 1);
  EXPECT_EQ(details.back(), "文件夹 - 缺少视频ID");
  EXPECT_EQ(work_entries(temp.path), 0u);
}

// The danmaku and the audio must both be in the finished file; a merge that mapped video and audio
// alone would lose the subtitle track without an error.
TEST_F(DownloadJobs, BatchDanmakuTrackSurvivesTheAudioMerge) {
  fake.get("/x/web-interface/view", Reply::envelope(0, {{"pages", {{{"cid", 500}}}}}));
  serve_streams("s");
  serve_danmaku(500);
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  dl::BatchJob job;
  job.rows = {{{"bvid", "BV1a"}, {"title", "甲"}}};
  job.qn = 80;
  job.merge_danmaku = true;
  job.save_dir = out.path.string();
  // An empty report has no callbacks, and the batch must run without them.
  dl::BatchOutcome o = dl::run_video_batch(job, ctx, {});
  ASSERT_EQ(o.success_count, 1);
  json s = streams(out / "甲.mp4");
  EXPECT_TRUE(has_danmaku_track(s)) << s.dump();
  EXPECT_EQ(count_of(s, "audio"), 1);
}

// Rows one and two are complete before the cancel and keep their files. The third is stopped
// inside its stream and leaves nothing, and the batch does not go on to rows four and five.
TEST_F(DownloadJobs, CancelDuringTheThirdRowNeverAsksForTheRest) {
  fake.get("/x/web-interface/view", Reply::envelope(0, {{"pages", {{{"cid", 500}}}}}));
  serve_streams("s");
  Reply slow = Reply::text(media().video, "video/mp4");
  slow.endless = true;
  fake.on("GET", kCdn, "/slow/v.m4s", slow);
  fake.on("GET", "api.bilibili.com", "/x/player/wbi/playurl", [](const LoggedRequest& r) {
    return Reply::json(dash_reply(r.param("bvid") == "BV3" ? "slow" : "s"));
  });
  dl::BatchJob job;
  for (int i = 1; i <= 5; ++i) job.rows.push_back({{"bvid", "BV" + std::to_string(i)}, {"title", "R" + std::to_string(i)}});
  job.qn = 80;
  job.save_dir = out.path.string();
  dl::BatchReport report;
  report.progress = [&](int n, const std::string& d) {
    // The number is the row counted from 1, and the prefix picks the report that the row's
    // download is running.
    if (n == 3 && d.rfind("正在下载: ", 0) == 0)
      std::thread([this] {
        // The callback has to return before the download can go on, so the flag is set from
        // another thread, after a pause that gives the third stream time to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
      }).detach();
  };
  dl::BatchOutcome o = dl::run_video_batch(job, ctx, report);
  EXPECT_TRUE(o.cancelled);
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"R1.mp4", "R2.mp4"}));
  for (auto& r : fake.requests_to("/x/player/wbi/playurl")) {
    EXPECT_NE(r.param("bvid"), "BV4");
    EXPECT_NE(r.param("bvid"), "BV5");
  }
  EXPECT_EQ(work_entries(temp.path), 0u);
}

// The first row brings cid 502 and is asked for with it, though the view lists 500. The second has
// none and falls back to the first page of the view.
TEST_F(DownloadJobs, AudioBatchUsesTheRowsOwnCid) {
  fake.get("/x/web-interface/view", Reply::envelope(0, {{"pages", {{{"cid", 500}}}}}));
  serve_streams("s");
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s")));
  // The streams are then saved as delivered, which counts as success for audio.
  ffmpeg.reset();
  dl::BatchJob job;
  job.rows = {{{"bvid", "BV1a"}, {"title", "歌"}, {"cid", 502}}, {{"bvid", "BV1a"}, {"title", "歌"}}};
  job.save_dir = out.path.string();
  std::vector<std::pair<int, std::string>> progress;
  dl::BatchReport report;
  report.progress = [&progress](int n, const std::string& detail) { progress.emplace_back(n, detail); };
  dl::BatchOutcome o = dl::run_audio_batch(job, ctx, report);
  EXPECT_EQ(o.success_count, 2);
  EXPECT_EQ(play_cids(), (std::vector<std::string>{"502", "500"}));
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"歌.m4a", "歌_1.m4a"}));
  // The last report before the totals: the whole batch is done.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(2, std::string("批量下载完成！")));
  // Both closing reports carry the number 2: first the last row's own, then the line for the whole
  // batch.
  EXPECT_EQ(progress[progress.size() - 2], std::make_pair(2, std::string("已完成: 歌")));
}

// The file name is the video's title and the page's part, with "A/B" made into "A_B" so that the
// slash cannot open a folder. No view is served, as the rows bring their own cids.
TEST_F(DownloadJobs, PagesAreNamedAfterTheVideoAndTheirPart) {
  serve_streams("s");
  serve_danmaku(601);
  serve_danmaku(602);
  fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s", {80}, {30216, 30232, 30280})));
  dl::BatchJob job;
  job.rows = {{{"bvid", "BV1p"}, {"cid", 601}, {"page", 1}, {"part", "P1"}, {"type", "multipart_selection"}},
              {{"bvid", "BV1p"}, {"cid", 602}, {"page", 2}, {"part", "P2"}, {"type", "multipart_selection"}}};
  job.qn = 80;
  job.merge_danmaku = true;
  job.audio_qn = 30250;
  job.save_dir = out.path.string();
  // The flag picks the kind of job: false makes videos here, true makes audio files from the same
  // rows below.
  dl::BatchOutcome o = dl::run_parts_batch(job, "A/B", false, ctx, {});
  EXPECT_EQ(o.success_count, 2);
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"A_B - P1.mp4", "A_B - P2.mp4"}));
  EXPECT_TRUE(has_danmaku_track(streams(out / "A_B - P2.mp4")));
  // Checked before the audio run, which sends play requests for the same pages and would add to
  // the list.
  EXPECT_EQ(play_cids(), (std::vector<std::string>{"601", "602"}));

  dl::BatchOutcome a = dl::run_parts_batch(job, "A/B", true, ctx, {});
  EXPECT_EQ(a.success_count, 2);
  EXPECT_TRUE(fs::exists(out / "A_B - P1.m4a"));
  EXPECT_TRUE(fs::exists(out / "A_B - P2.m4a"));
  EXPECT_EQ(work_entries(temp.path), 0u);
}

}  // namespace
