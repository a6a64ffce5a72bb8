// The decisions of a playback start as tables: resume, streams, the page
// address, PotPlayer's command line and the danmaku file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/player_locator.h"
#include "playback/playback_rules.h"
#include "support/temp_folder.h"

using namespace vorlent::playback;
namespace fs = std::filesystem;

// A saved position counts only above 10 seconds: 11 resumes or asks, while 10, 0 and -5 start over
// whatever the mode. An unknown mode behaves like "ask".
TEST(ResumeDecision, MemoryModeByPosition) {
  struct Case {
    const char* mode;
    std::int64_t saved;
    ResumeChoice want;
  };
  const Case cases[] = {
      {"always_resume", 600, ResumeChoice::Resume}, {"always_resume", 11, ResumeChoice::Resume},
      {"always_resume", 10, ResumeChoice::FromStart}, {"always_resume", 0, ResumeChoice::FromStart},
      {"never_resume", 600, ResumeChoice::FromStart}, {"never_resume", 5, ResumeChoice::FromStart},
      {"ask", 11, ResumeChoice::Ask},                 {"ask", 10, ResumeChoice::FromStart},
      {"ask", 0, ResumeChoice::FromStart},            {"something else", 3725, ResumeChoice::Ask},
      {"", 3725, ResumeChoice::Ask},                  {"ask", -5, ResumeChoice::FromStart},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_resume(c.mode, c.saved), c.want) << c.mode << " " << c.saved;
}

TEST(ResumeDecision, PromptTextsAndButtons) {
  EXPECT_EQ(resume_prompt_text(11), "检测到您上次播放到 0:11，是否从此处继续播放？");
  // Minutes are not carried into hours: 3725 s is 62 * 60 + 5, shown as 62:05. Seconds are padded
  // to two digits, minutes are not.
  EXPECT_EQ(resume_prompt_text(3725), "检测到您上次播放到 62:05，是否从此处继续播放？");
  EXPECT_EQ(resume_prompt_text(600), "检测到您上次播放到 10:00，是否从此处继续播放？");
  EXPECT_STREQ(kResumeTitle, "恢复播放");
  EXPECT_STREQ(kResumeYes, "是(&Y)");
  EXPECT_STREQ(kResumeNo, "否，从头播放(&N)");
}

TEST(StreamChoice, VideoStreamFromDurlOrDash) {
  // In a braced Json value, a list made up of pairs that begin with a string becomes an object.
  // The extra brace level around each url is what makes durl an array of objects.
  const Json durl = {{"durl", {{{"url", "https://a/1.mp4"}}, {{"url", "https://a/2.mp4"}}}},
                     {"dash", {{"video", {{{"baseUrl", "https://d/v"}}}}}}};
  // The first durl entry wins, even though a dash stream is there too.
  EXPECT_EQ(choose_video_stream(durl, false)->url, "https://a/1.mp4");

  // An empty durl counts as absent, so the choice falls to dash. The first video entry is taken,
  // and the address may be spelled base_url or baseUrl.
  const Json dash = {{"durl", Json::array()},
                     {"dash", {{"video", {{{"base_url", "https://d/v1"}}, {{"baseUrl", "https://d/v2"}}}},
                               {"audio", {{{"baseUrl", "https://d/a1"}}}}}}};
  auto ordinary = choose_video_stream(dash, false);
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(ordinary->url, "https://d/v1");
  EXPECT_EQ(ordinary->audio_url, "");  // an ordinary video never gets a separate audio stream
  // Only the flag differs from the call above: with true, the first dash audio stream comes along.
  EXPECT_EQ(choose_video_stream(dash, true)->audio_url, "https://d/a1");

  EXPECT_FALSE(choose_video_stream(Json::object(), false));
  // Empty lists give no stream, just as missing keys do.
  EXPECT_FALSE(choose_video_stream({{"durl", Json::array()}, {"dash", {{"video", Json::array()}}}}, false));
}

TEST(StreamChoice, AudioPreferenceAndOnlyHttp) {
  const Json headers = {{"Referer", "https://www.bilibili.com/"}, {"User-Agent", "UA"}};
  struct Case {
    const char* name;
    Json info;
    std::optional<std::string> url;
    const char* quality;
  };
  // The order is flac, dolby, the plain audio entry with the highest id, then the durl file. Flac
  // holds a single audio object where dolby holds an array, so the two are read differently. In
  // the id case the highest, 30280, stands in the middle, so taking the first or the last entry
  // would fail.
  const Case cases[] = {
      {"flac first",
       {{"dash", {{"flac", {{"audio", {{"baseUrl", "https://f"}}}}},
                  {"dolby", {{"audio", {{{"baseUrl", "https://dolby"}}}}}},
                  {"audio", {{{"id", 30280}, {"baseUrl", "https://a"}}}}}}},
       "https://f", "音频流"},
      {"dolby next",
       {{"dash", {{"dolby", {{"audio", {{{"base_url", "https://dolby"}}}}}},
                  {"audio", {{{"id", 30280}, {"baseUrl", "https://a"}}}}}}},
       "https://dolby", "音频流"},
      {"highest id",
       {{"dash", {{"audio", {{{"id", 30216}, {"baseUrl", "https://low"}},
                             {{"id", 30280}, {"baseUrl", "https://high"}},
                             {{"id", 30232}, {"baseUrl", "https://mid"}}}}}}},
       "https://high", "音频流"},
      {"mp4 stands in", {{"durl", {{{"url", "https://mp4"}}}}}, "https://mp4", "MP4音频"},
      {"not http never chosen", {{"dash", {{"audio", {{{"id", 1}, {"baseUrl", "file:///etc/passwd"}}}}}}},
       std::nullopt, ""},
      {"nothing", Json::object(), std::nullopt, ""},
  };
  // Takes each row by value, since the rows are const and the headers still have to be added.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.info["_headers"] = headers;
    auto got = choose_audio_stream(c.info);
    // Fatal on purpose: past this line, a result guarantees that the expected url can be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.url.has_value());
    if (!got) continue;
    EXPECT_EQ(got->url, *c.url);
    EXPECT_EQ(got->quality, c.quality);
    // The headers from _headers must travel with the chosen stream.
    ASSERT_EQ(got->headers.size(), 2u);
  }
}

// A well-formed bvid comes first and the aid is the fallback, so an aid of 5 beside a good bvid
// changes nothing. With a bad bvid and an aid of 0 or below, there is no address at all.
TEST(BrowserPage, OnlyWellFormedIds) {
  const std::string site = "https://www.bilibili.com";
  EXPECT_EQ(video_page_url(site, "BV1GJ411x7h7", 0), site + "/video/BV1GJ411x7h7");
  EXPECT_EQ(video_page_url(site, "", 170001), site + "/video/av170001");
  EXPECT_EQ(video_page_url(site, "BV1GJ411x7h7", 5), site + "/video/BV1GJ411x7h7");
  // A malformed bvid never reaches the address; the aid still may.
  EXPECT_EQ(video_page_url(site, "BV1x/../../x?a", 7), site + "/video/av7");
  EXPECT_FALSE(video_page_url(site, "BV1GJ411x7h7;rm", 0));
  EXPECT_FALSE(video_page_url(site, "javascript:x", -3));
  EXPECT_FALSE(video_page_url(site, "", 0));
}

// The aid decides whether there is an id at all: with 0, even a good bvid gives an empty result.
// Otherwise the bvid is preferred, and "av" plus the aid stands in when there is none.
TEST(WatchTogether, VideoIdOnlyWithAnAid) {
  EXPECT_EQ(sync_video_id("BV1GJ411x7h7", 0), "");
  EXPECT_EQ(sync_video_id("BV1GJ411x7h7", 5), "BV1GJ411x7h7");
  EXPECT_EQ(sync_video_id("", 5), "av5");
}

TEST(PotPlayerCommandLine, ExactArgumentsAndSubOnlyForAnExistingFile) {
  const vorlent::testing::TempFile sub_file("potplayer-sub", "sub.ass");
  const fs::path& sub = sub_file.path();
  { std::ofstream(sub) << "x"; }
  // The lower-case "referer" is deliberate: header names are matched without regard to case.
  const std::vector<std::pair<std::string, std::string>> headers{{"referer", "https://r/"},
                                                                 {"User-Agent", "UA/1"}};
  // The Referer among the headers beats the default in the last argument. The order is program,
  // address, referer, user agent, subtitle.
  EXPECT_EQ(potplayer_arguments("/p/PotPlayerMini64.exe", "https://v", headers, sub.string(), "https://d/"),
            (std::vector<std::string>{"/p/PotPlayerMini64.exe", "https://v", "/referer=https://r/",
                                      "/user_agent=UA/1", "/sub=" + sub.string()}));
  // With no headers, the default referer and Mozilla/5.0 fill in. The subtitle file does not
  // exist, so its argument is left out, and "u v" stays one argument despite the space.
  EXPECT_EQ(potplayer_arguments("p", "u v", {}, std::string("/nonexistent/x.ass"), "https://d/"),
            (std::vector<std::string>{"p", "u v", "/referer=https://d/", "/user_agent=Mozilla/5.0"}));
}

TEST(PotPlayerCommandLine, ArgumentsReachTheProgramWithoutAShell) {
  const vorlent::testing::TempFolder folder("spawn");
  const fs::path dir = folder.path();
  const fs::path out = dir / "argv.txt", script = dir / "potplayer_standin.sh";
  fs::remove(out);
  {
    std::ofstream s(script);
    // Writes one argument per line to a temporary name and renames it at the end, so the wait
    // below never sees a half-written file.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << ".tmp'\nmv '"
      << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  // The script is started directly as a program, so it needs execute permission.
  fs::permissions(script, fs::perms::owner_all);
  // A shell would split this at "&" and ";" and run the touch, leaving a file behind. Passed as a
  // plain argument, it must arrive unchanged.
  const std::string tricky = "https://v/?a=1&b=$(touch " + (dir / "pwned").string() + ");x";
  // The result holds a value only when the start fails, so success is the empty case.
  ASSERT_FALSE(vorlent::platform::start_detached_process({script.string(), tricky, "/sub=a b"}));
  // The process is detached and cannot be waited for, so the test polls for its output for about 2
  // s.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, tricky);
  EXPECT_EQ(b, "/sub=a b");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // A program that does not exist must be reported to the caller, not lost in the detached child.
  EXPECT_TRUE(vorlent::platform::start_detached_process({(dir / "missing").string()}).has_value());
}

TEST(DanmakuFile, CreatedExclusivelyForTheUserOnly) {
  const vorlent::testing::TempFolder folder("danmaku");
  const fs::path dir = folder.path();
  // The same id is written twice. The second call must get a new name and not reuse the first
  // file.
  fs::path a = write_danmaku_temp_file(dir, 42, "[Script Info]\n");
  fs::path b = write_danmaku_temp_file(dir, 42, "second");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_EQ(a.filename().string().rfind("bilibili_danmaku_42_", 0), 0u);
  EXPECT_EQ(a.extension(), ".ass");
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // Compares only the permission bits: read and write for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The text must already be on disk when the function returns, since the path is then ready to
  // hand to another program.
  std::ifstream in(a);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Script Info]");
  // A missing folder is not created; the failure comes out as an exception.
  EXPECT_THROW(write_danmaku_temp_file(dir / "missing", 1, "x"), std::runtime_error);
}
