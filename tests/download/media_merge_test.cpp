/*
 * Runs the merge functions with a real ffmpeg and reads the results back through ffprobe. The
 * suite encodes one video and one audio clip that the tests share as inputs, while each test
 * writes into a folder of its own. Failures are provoked with a broken input, a missing program
 * and scripts that exit 1, and the thrown text is compared. The last test compares the argument
 * lists word by word without starting ffmpeg.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "download/danmaku_ass.h"
#include "download/download_error.h"
#include "download/media_merge.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
namespace fs = std::filesystem;
using vorlent::platform::run_program;
using vorlent::testing::read_file;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;

namespace {

// One second of test pattern and of tone, made by ffmpeg for this run.
class MediaMerge : public ::testing::Test {
 protected:
  // gtest calls this once before the suite's first test, so the clips are not encoded again for
  // each one.
  static void SetUpTestSuite() {
    fixtures = new TempDir;
    auto v = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=duration=1:size=160x120:rate=10", "-c:v", "mpeg4", "-y",
                          (fixtures->path / "video.mp4").string()}, 60);
    auto a = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1",
                          "-c:a", "aac", "-y", (fixtures->path / "audio.m4a").string()}, 60);
    ASSERT_TRUE(v.succeeded()) << v.errors;
    ASSERT_TRUE(a.succeeded()) << a.errors;
  }
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }
  static fs::path video() { return fixtures->path / "video.mp4"; }
  static fs::path audio() { return fixtures->path / "audio.m4a"; }

  // Asks ffprobe for just the codec and tag fields the tests compare. A reply without a streams
  // key becomes an empty array, so the counts are 0.
  static nlohmann::json streams(const fs::path& file) {
    auto r = run_program({"ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,codec_name:stream_tags=language,title", "-of", "json",
                          file.string()}, 60);
    EXPECT_TRUE(r.succeeded()) << r.errors;
    return nlohmann::json::parse(r.output, nullptr, false).value("streams", nlohmann::json::array());
  }
  static int count_of(const nlohmann::json& streams, const std::string& type) {
    int n = 0;
    for (const auto& s : streams) n += s.value("codec_type", "") == type;
    return n;
  }
  // Returns the text of the DownloadError that f throws, or empty text when f returns normally.
  // Other exception types pass through and fail the test, so comparing the message also checks the
  // type.
  static std::string error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const dl::DownloadError& e) {
      return e.what();
    }
    return "";
  }
  static size_t entries(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
    return n;
  }

  // Shared by the whole suite, so tests must leave the clips in it unchanged.
  static TempDir* fixtures;
  // New for each test, since gtest builds a fresh fixture object every time.
  TempDir dir;
};

TempDir* MediaMerge::fixtures = nullptr;

}  // namespace

TEST_F(MediaMerge, VideoAndAudioJoinIntoOneFile) {
  fs::path out = dir / "merged.mp4";
  // With an older file at the output path, success also means that it was replaced.
  write_file(out, "older");
  ASSERT_TRUE(dl::merge_audio_video("ffmpeg", video(), audio(), out));
  auto s = streams(out);
  EXPECT_EQ(count_of(s, "video"), 1);
  EXPECT_EQ(count_of(s, "audio"), 1);
  // The inputs lie in the suite's folder, so merged.mp4 is the one entry expected here.
  EXPECT_EQ(entries(dir.path), 1u);  // no work file left
  EXPECT_TRUE(fs::exists(video()));  // inputs are kept
}

TEST_F(MediaMerge, SubtitleTrackIsMovTextInChineseTitledDanmaku) {
  fs::path merged = dir / "merged.mp4";
  ASSERT_TRUE(dl::merge_audio_video("ffmpeg", video(), audio(), merged));
  fs::path ass = dir / "track.ass";
  dl::convert_danmaku_to_ass(
      "<i><d p=\"0.2,1,25,16711680,0,0,0,0\">第一条</d><d p=\"0.5,5,25,255,0,0,0,0\">顶部</d></i>", ass);
  fs::path out = dir / "with_subtitle.mp4";
  ASSERT_TRUE(dl::merge_video_with_subtitle("ffmpeg", merged, ass, out));
  auto s = streams(out);
  EXPECT_EQ(count_of(s, "video"), 1);
  EXPECT_EQ(count_of(s, "audio"), 1);
  // Without a subtitle stream the loop below would check nothing, so the test has to stop here.
  ASSERT_EQ(count_of(s, "subtitle"), 1) << s.dump();
  for (const auto& st : s) {
    if (st.value("codec_type", "") != "subtitle") continue;
    EXPECT_EQ(st.value("codec_name", ""), "mov_text");
    EXPECT_EQ(st["tags"].value("language", ""), "chi");
    // ffmpeg 5.1's MP4 writer stores no track title, so "title=弹幕" is
    // checked in the argument vector below; a later ffmpeg that keeps it
    // must keep it as given.
    std::string title = st["tags"].value("title", "");
    EXPECT_TRUE(title.empty() || title == "弹幕") << title;
  }
}

TEST_F(MediaMerge, BrokenInputRaisesAndKeepsTheOlderOutput) {
  fs::path broken = dir / "broken.mp4";
  write_file(broken, "this is not a video");
  fs::path out = dir / "merged.mp4";
  write_file(out, "older");
  EXPECT_EQ(error_of([&] { dl::merge_audio_video("ffmpeg", broken, audio(), out); }), "ffmpeg合并失败");
  // The merge writes to a work path first, so a failure leaves the earlier output as it was.
  EXPECT_EQ(read_file(out), "older");
  EXPECT_FALSE(fs::exists(dl::merge_work_path(out)));
  EXPECT_NE(error_of([&] { dl::merge_audio_video((dir / "no-ffmpeg").string(), video(), audio(), out); }),
            "");
}

TEST_F(MediaMerge, SilentFailureAndErrorOutputOfTheSubtitleMerge) {
  fs::path quiet = dir / "quiet-ffmpeg";
  // Fails without writing anything, so the message has to fall back to 未知错误.
  write_file(quiet, "#!/bin/sh\nexit 1\n");
  ::chmod(quiet.c_str(), 0755);
  fs::path out = dir / "out.mp4";
  // x.ass is never created; the script ignores its arguments and fails either way.
  EXPECT_EQ(error_of([&] { dl::merge_video_with_subtitle(quiet.string(), video(), dir / "x.ass", out); }),
            "字幕嵌入失败: 未知错误");
  fs::path talking = dir / "talking-ffmpeg";
  write_file(talking, "#!/bin/sh\necho 'Invalid data found' >&2\nexit 1\n");
  ::chmod(talking.c_str(), 0755);
  // The newline at the end comes from echo: the error output is passed on untrimmed.
  EXPECT_EQ(error_of([&] { dl::merge_video_with_subtitle(talking.string(), video(), dir / "x.ass", out); }),
            "字幕嵌入失败: Invalid data found\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(MediaMerge, OddNamesAreNeverReadAsOptionsOrProtocols) {
  // ffmpeg could take a leading dash for an option and "a:" for a protocol prefix.
  fs::copy_file(video(), dir / "-v.mp4");
  fs::copy_file(audio(), dir / "a:b.m4a");
  fs::path cwd = fs::current_path();
  // The names must be relative, because an absolute path starts with a slash and would hide both
  // cases. The working directory belongs to the whole process, so it is put back before the
  // checks.
  fs::current_path(dir.path);
  bool ok = false;
  // error_of catches a DownloadError, so the line that restores the working directory is still
  // reached.
  std::string error = error_of([&] { ok = dl::merge_audio_video("ffmpeg", "-v.mp4", "a:b.m4a", "-out.mp4"); });
  fs::current_path(cwd);
  EXPECT_TRUE(ok) << error;
  auto s = streams(dir / "-out.mp4");
  EXPECT_EQ(count_of(s, "video"), 1);
  EXPECT_EQ(count_of(s, "audio"), 1);
}

TEST_F(MediaMerge, ArgumentVectorsAreTheExpectedOnes) {
  EXPECT_EQ(dl::merge_audio_video_args("ffmpeg", "/v/x.mp4", "/v/y.m4a", "/o/z.mp4.merging.mp4"),
            (std::vector<std::string>{"ffmpeg", "-i", "/v/x.mp4", "-i", "/v/y.m4a", "-c", "copy", "-y",
                                      "/o/z.mp4.merging.mp4"}));
  // The later -c:s overrides -c copy for subtitles alone: MP4 cannot carry ASS text as it is,
  // while video and audio are copied without encoding.
  EXPECT_EQ(dl::merge_subtitle_args("/usr/bin/ffmpeg", "/v/x.mp4", "/v/d.ass", "/o/z.mp4.merging.mp4"),
            (std::vector<std::string>{"/usr/bin/ffmpeg", "-i", "/v/x.mp4", "-i", "/v/d.ass", "-c", "copy",
                                      "-c:s", "mov_text", "-metadata:s:s:0", "language=chi",
                                      "-metadata:s:s:0", "title=弹幕", "-y", "/o/z.mp4.merging.mp4"}));
  // The added ending keeps .mp4 last, since ffmpeg picks the output format from the extension.
  EXPECT_EQ(dl::merge_work_path("/o/z.mp4"), fs::path("/o/z.mp4.merging.mp4"));
}
