// Downloads started through the download port of the real main window,
// against the fake service with real ffmpeg; the option dialogs answer
// through the feature's seams.
#include <gtest/gtest.h>
#include <wx/weakref.h>

#include "app/shell/ports/download_port.h"
#include "download/ui/audio_download_progress_dialog.h"
#include "download/ui/batch_download_progress_dialog.h"
#include "download/ui/download_feature.h"
#include "download/ui/download_progress_dialog.h"
#include "stream_fixture.h"
#include "support/list_window.h"
#include "support/recorded_speech.h"
#include "ui/announcer.h"

namespace vorlent::testing {
namespace {

namespace dl = vorlent::download;

// The probe as it runs where no ffmpeg can be started.
dl::FfmpegCheckResult no_ffmpeg() {
  // The runner reports ENOENT for every start, so the result does not depend on the machine, while
  // the real probe still builds the error text and its type.
  return dl::probe_ffmpeg("/nonexistent", [](const std::vector<std::string>&, double) {
    platform::ProgramResult r;
    r.start_error = ENOENT;
    return r;
  });
}

// Claims a working ffmpeg without probing; a merge then starts the machine's real one by name.
dl::FfmpegCheckResult ffmpeg_on_path() {
  dl::FfmpegCheckResult r;
  r.path = "ffmpeg";
  return r;
}

// Records the folder chooser like a message box, so box_with can find it, and answers with folder.
// An empty optional plays the user who cancels.
struct FolderDialogs : RecordingDialogs {
  std::optional<wxString> folder;
  std::optional<wxString> pick_folder(wxWindow*, const wxString& title, const wxString&) override {
    boxes.emplace_back("folder chooser", app::to_utf8(title));
    return folder;
  }
};

// The main window with its surroundings replaced: the fake answers requests, folder_dialogs
// records boxes, and the ask hooks stand for the option dialogs. A test sets rows, options and
// probe, calls the port, then pumps events until the expected box appears.
class DownloadWindow : public ListWindow {
 protected:
  void SetUp() override {
    ListWindow::SetUp();
    // Encodes the clips now, so that this time does not count against a test's wait limit.
    media();
    // Both names hold one object: dialogs gives the recorded boxes, folder_dialogs sets the
    // chooser's answer.
    dialogs = folder_dialogs;
    fake.with_wbi_keys();
    // These are the paths dash_reply builds for tag "s", without the query.
    fake.on("GET", kCdn, "/s/v.m4s", Reply::text(media().video, "video/mp4"));
    fake.on("GET", kCdn, "/s/a.m4s", Reply::text(media().audio, "audio/mp4"));
    fake.get("/x/player/wbi/playurl", Reply::json(dash_reply("s", {80}, {30216, 30232, 30280})));
    fake.get("/x/web-interface/view", Reply::envelope(0, {{"pages", {{{"cid", 500}, {"page", 1}}}}}));
    // Comments are set up here for cid 601 only, and compressed, so the download has to unpack
    // them.
    fake.on("GET", "comment.bilibili.com", "/601.xml",
            Reply::text(kDanmakuXml, "text/xml").encoded(Reply::Encoding::RawDeflate));
    ASSERT_TRUE(open(false));
    auto& f = feature();
    // Work files go into the test's own folder, where work_entries can count what is left.
    f.work_root = temp.path;
    // Each test says which ffmpeg it has.
    f.probe = [] { return no_ffmpeg(); };
    // Notes what the dialog would have shown and returns the test's options. They are read at call
    // time, so a test may set them after SetUp.
    f.ask_options = [this](const std::string& title, const Json& quality) -> std::optional<Json> {
      asked_titles.push_back(title);
      asked_quality = quality;
      return options;
    };
    // Hands every row back under "videos", as if the user had kept them all.
    f.ask_batch_options = [this](const std::vector<Json>& rows) -> std::optional<Json> {
      Json o = options;
      o["videos"] = rows;
      return o;
    };
  }
  app::DownloadFeature& feature() { return frame->download(); }
  app::DownloadPort& port() { return shell().ports.get<app::DownloadPort>(); }
  // Matches a part of a box's text but only the whole of its title.
  bool box_with(const std::string& text) {
    for (auto& [t, title] : dialogs->boxes)
      if (t.find(text) != std::string::npos || title == text) return true;
    return false;
  }

  std::shared_ptr<FolderDialogs> folder_dialogs = std::make_shared<FolderDialogs>();
  TempDir out, temp;
  Json options;
  std::vector<std::string> asked_titles;
  Json asked_quality;
};

TEST_F(DownloadWindow, APageRowDownloadsAsListTitleAndPartWithItsOwnTrack) {
  show_rows(app::modes::kMultipart,
            {{{"type", "multipart_selection"}, {"bvid", "BV1p"}, {"cid", 601}, {"page", 2}, {"part", "第二集"}, {"title", "第二集"}}},
            {{"title", "合集"}});
  options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", out.path.string()},
             {"audio_only", false}, {"quality", 80}, {"quality_name", "1080P 高清"}, {"merge_danmaku", true}};
  feature().probe = ffmpeg_on_path;
  port().on_download_video(0);
  ASSERT_TRUE(pump_until([&] { return box_with("视频下载已完成！"); }, 30000)) << dialogs->boxes.size();
  // The list title 合集 and the part 第二集 are joined with a dash, for the dialog and for the file
  // name alike.
  EXPECT_EQ(asked_titles, (std::vector<std::string>{"合集 - 第二集"}));
  EXPECT_TRUE(asked_quality.contains("quality_list"));
  json s = streams(out / "合集 - 第二集.mp4");
  EXPECT_EQ(count_of(s, "video"), 1);
  EXPECT_EQ(count_of(s, "audio"), 1);
  EXPECT_TRUE(has_danmaku_track(s));
  auto asked = fake.requests_to("/x/player/wbi/playurl");
  ASSERT_FALSE(asked.empty());
  // The quality query asks without a cid; the job with the page's own cid.
  EXPECT_EQ(asked.back().param("cid"), "601");
  EXPECT_EQ(work_entries(temp.path), 0u);
}

TEST_F(DownloadWindow, RowsWithoutIdsAndAnEmptyListOnlyTellTheUser) {
  show_rows(app::modes::kHome, {{{"title", "用户"}}});
  port().on_download_video(0);
  port().on_download_video(5);  // outside the list: nothing
  // The whole list is compared: one box for the row without an id and none for index 5.
  EXPECT_EQ(dialogs->boxes, (std::vector<std::pair<std::string, std::string>>{{"无法获取视频ID", "错误"}}));
  EXPECT_TRUE(asked_titles.empty());
  show_rows(app::modes::kHome, {});
  port().on_batch_download();
  EXPECT_TRUE(box_with("请先搜索视频后再使用批量下载功能"));
}

TEST_F(DownloadWindow, AudioWithoutAFolderAsksForOneFirst) {
  show_rows(app::modes::kHome, {{{"bvid", "BV1a"}, {"title", "歌"}, {"cid", 9}}});
  options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", ""}, {"audio_only", true}};
  // Cancelling the chooser starts nothing.
  port().on_download_video(0);
  ASSERT_TRUE(pump_until([&] { return box_with("选择视频保存目录"); }, 5000));
  // Nothing signals that a download did not start, so events run 200 ms longer to let a wrong one
  // show itself.
  pump(200);
  EXPECT_EQ(feature().last_progress_window(), nullptr);
  EXPECT_TRUE(names_in(out.path).empty());

  folder_dialogs->folder = wxString::FromUTF8(out.path.string());
  // Drops the boxes of the first attempt, so the matches below can only come from the second.
  dialogs->boxes.clear();
  port().on_download_video(0);
  ASSERT_TRUE(pump_until([&] { return box_with("音频下载已完成！"); }, 30000));
  EXPECT_TRUE(box_with("保存位置: " + out.path.string()));
  EXPECT_TRUE(box_with("提示")) << "the probe's box: no ffmpeg anywhere";
  // Saved although the probe found no ffmpeg: audio alone needs no merge.
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"歌.m4a"}));
  // EXPECT_TRUE keeps a mismatch from printing both files' bytes.
  EXPECT_TRUE(read_file(out / "歌.m4a") == media().audio) << "the stream as delivered";
  EXPECT_EQ(fake.requests_to("/x/player/wbi/playurl").back().param("cid"), "9");
}

TEST_F(DownloadWindow, BatchOfPagesGoesToThePageBatchAndShowsTheTotals) {
  show_rows(app::modes::kMultipart,
            {{{"type", "multipart_selection"}, {"bvid", "BV1p"}, {"cid", 601}, {"page", 1}, {"part", "P1"}},
             {{"type", "multipart_selection"}, {"bvid", "BV1p"}, {"cid", 602}, {"page", 2}, {"part", "P2"}}},
            {{"title", "A/B"}});
  options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", out.path.string()},
             {"audio_only", true}};
  port().on_batch_download();
  ASSERT_TRUE(pump_until([&] { return box_with("成功下载了 2 个音频！"); }, 30000));
  // The slash in the list title A/B becomes an underscore; left in, it would name a subfolder.
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"A_B - P1.m4a", "A_B - P2.m4a"}));
}

TEST_F(DownloadWindow, BatchFailuresAreCountedAndNamed) {
  // The second row has no bvid, so it fails while the first is still downloaded.
  show_rows(app::modes::kHome, {{{"bvid", "BV1a"}, {"title", "甲"}}, {{"title", "用户"}}});
  feature().probe = ffmpeg_on_path;
  options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", out.path.string()},
             {"audio_only", false}, {"quality", 80}, {"quality_name", "1080P 高清"}, {"merge_danmaku", false}};
  port().on_batch_download();
  ASSERT_TRUE(pump_until([&] { return box_with("批量下载完成（部分失败）"); }, 30000));
  auto* w = dynamic_cast<dl::BatchDownloadProgressDialog*>(feature().last_progress_window());
  // The cast gives null both for no window and for another kind of window, so the test must stop
  // before using it.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->status_text(), "批量下载完成！成功 1 个，失败 1 个");
  EXPECT_EQ(w->detail_text(), "\n失败的视频:\n• 用户 (缺少视频ID)");
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"甲.mp4"}));
}

// What a batch says: each item's outcome once (the totals are the box's),
// progress no
// sooner than the bound after anything said, no text twice and no bare
// number. The clock moves a second at every look, so the bound is reached
// within a few steps of each file.
TEST_F(DownloadWindow, ABatchSaysEachOutcomeOnceAndProgressAtABoundedRate) {
  // The recorder stamps each line from the same now that the shell's clock moves, so the gaps
  // below are in simulated seconds.
  RecordedSpeech speech([this] { return now; });
  show_rows(app::modes::kHome, {{{"bvid", "BV1a"}, {"aid", 1}, {"title", "甲"}},
                                {{"bvid", "BV1b"}, {"aid", 2}, {"title", "乙"}},
                                {{"bvid", "BV1c"}, {"aid", 3}, {"title", "丙"}}});
  feature().probe = ffmpeg_on_path;
  options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", out.path.string()},
             {"audio_only", false}, {"quality", 80}, {"quality_name", "1080P 高清"}, {"merge_danmaku", false}};
  shell().clock.now_seconds = [this] { return now += 1.0; };
  port().on_batch_download();
  ASSERT_TRUE(pump_until([&] { return box_with("成功下载了 3 个视频！"); }, 60000));
  // In byte order, not in the order of the rows.
  EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"丙.mp4", "乙.mp4", "甲.mp4"}));

  const std::vector<std::string> outcomes{"完成: 甲", "完成: 乙", "完成: 丙"};
  for (const auto& o : outcomes) EXPECT_EQ(speech.count(o), 1) << o;
  EXPECT_EQ(speech.count("批量下载完成！成功下载 3 个视频"), 0) << "the box says the totals";
  const auto said = speech.lines();
  int progress = 0;
  for (size_t i = 0; i < said.size(); ++i) {
    SCOPED_TRACE(said[i].text);
    EXPECT_EQ(speech.count(said[i].text), 1) << "said twice";
    // Every byte of a Chinese character in UTF-8 is above 0x7F, while digits and the percent sign
    // are below it. A line such as "50%" would therefore have no word.
    const bool has_word = std::any_of(said[i].text.begin(), said[i].text.end(),
                                      [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    EXPECT_TRUE(has_word) << "a bare number";
    // Outcomes may follow at once; the interval binds the remaining lines, which count as
    // progress.
    if (std::find(outcomes.begin(), outcomes.end(), said[i].text) != outcomes.end()) continue;
    ++progress;
    // The gap runs from whatever was said before, an outcome included; the first line has nothing
    // before it.
    if (i > 0) {
      EXPECT_GE(said[i].at - said[i - 1].at, ui::Announcer::kProgressInterval);
    }
  }
  // A batch that never spoke of progress would pass the loop, so at least one such line is
  // required.
  EXPECT_GT(progress, 0) << "progress is said, at its rate";
}

TEST_F(DownloadWindow, TheFfmpegCheckFromTheWindowAndFromAWorker) {
  feature().probe = [] {
    dl::FfmpegCheckResult r;
    r.error = "检测到ffmpeg但执行超时,请检查ffmpeg是否正常工作。";
    r.error_type = "warning";
    return r;
  };
  EXPECT_EQ(feature()._check_ffmpeg(), std::nullopt);
  // The next line indexes the list, so an empty one must stop the test.
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].second, "警告");

  std::optional<dl::FfmpegCheckResult> async;
  // The answer comes later through the callback, so async stays empty until events are pumped.
  feature()._check_ffmpeg_async([&](dl::FfmpegCheckResult r) { async = r; });
  ASSERT_TRUE(pump_until([&] { return async.has_value(); }, 5000));
  EXPECT_EQ(async->error_type, "warning");

  // A worker asking while the window closes still gets its answer.
  feature().probe = [] {
    // The delay gives the window time to close while the worker is still inside the probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dl::FfmpegCheckResult r;
    r.path = "ffmpeg";
    return r;
  };
  // Atomic because the worker sets it while this thread polls; got is plain and is read only after
  // the join.
  std::atomic<bool> answered{false};
  std::optional<std::string> got;
  std::thread worker([&] {
    got = feature()._check_ffmpeg();
    answered = true;
  });
  shell().gate->close();
  // Waits up to 2 s, 100 times 20 ms, without pumping events, so the worker has to get its answer
  // without help from the main loop.
  for (int i = 0; i < 100 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(got, "ffmpeg");
}

}  // namespace
}  // namespace vorlent::testing
