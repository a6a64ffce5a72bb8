/*
 * Pins down the decisions of a download that need no network: which stream is taken from a play
 * reply, how rows and dialog choices turn into ids, titles and options, how files are named, and
 * what the progress texts say. Inputs are small JSON values or strings, and the results are
 * compared literally. The tests for file names work in a temporary directory, because a free name
 * depends on the files already there and on names given out before. In those tests the order of
 * calls matters, since a name handed out once is passed over by the next call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "download/download_rules.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
namespace fs = std::filesystem;
using nlohmann::json;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;

namespace {

// The position goes in as `n`, so a test can tell which of two entries with the same id was
// chosen.
json entries(std::vector<int> ids) {
  json list = json::array();
  int n = 0;
  for (int id : ids) list.push_back({{"id", id}, {"n", n++}});
  return list;
}

// Which entry (by position) a rule chose.
int chosen(const json* e) { return e ? (*e)["n"].get<int>() : -1; }

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "视" is three bytes, two of
// them continuations, and counts as 1.
size_t code_points(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// 116 is not on offer, so the highest id, 80, is taken, and of the two 80s the first. An empty
// list and a null value both give a null pointer.
TEST(StreamRules, VideoTakesTheFirstEqualElseTheFirstHighest) {
  json videos = entries({80, 80, 64});
  EXPECT_EQ(chosen(dl::choose_video_stream(videos, 80)), 0);
  EXPECT_EQ(chosen(dl::choose_video_stream(videos, 116)), 0);
  EXPECT_EQ(chosen(dl::choose_video_stream(videos, 64)), 2);
  EXPECT_EQ(dl::choose_video_stream(json::array(), 80), nullptr);
  EXPECT_EQ(dl::choose_video_stream(json(), 80), nullptr);
}

TEST(StreamRules, AudioForAVideoTakesTheHighestIdAtOrBelowTheAsked) {
  // 64K, 132K, 192K on offer.
  json offered = entries({30216, 30232, 30280});
  struct Case {
    int asked;
    int expect;
  } cases[] = {
      {30280, 2},
      {30250, 1},  // Dolby's id lies below 192K's: the highest at or below it is 132K
      {30251, 1},  // Hi-Res likewise
      {30216, 0},
      {30240, 1},
      {99999, 2},  // an unknown id above them all: the highest
      {30000, 0},  // nothing at or below it: the lowest
  };
  for (auto c : cases) EXPECT_EQ(chosen(dl::choose_audio_stream(offered, c.asked)), c.expect) << c.asked;
  // Nothing lies at or below 30216, so the lowest id is taken, here at position 1: the list need
  // not be sorted.
  EXPECT_EQ(chosen(dl::choose_audio_stream(entries({30280, 30232}), 30216)), 1);
  // The first of equal ids wins.
  EXPECT_EQ(chosen(dl::choose_audio_stream(entries({30216, 30232, 30232}), 30250)), 1);
  EXPECT_EQ(dl::choose_audio_stream(json::array(), 30280), nullptr);
}

// Differs from the rule for a video's audio: 30250 is not offered and gives the highest, 30280,
// where the other rule would step down to 30232. Of the two equal ids the first wins.
TEST(StreamRules, AudioAloneTakesEqualElseHighest) {
  json offered = entries({30216, 30280, 30232, 30280});
  EXPECT_EQ(chosen(dl::choose_audio_highest(offered, 30232)), 2);
  EXPECT_EQ(chosen(dl::choose_audio_highest(offered, 30250)), 1);
  EXPECT_EQ(dl::choose_audio_highest(json::array(), 30250), nullptr);
}

TEST(StreamRules, UrlFieldsInEitherOrder) {
  json both = {{"base_url", "https://a"}, {"baseUrl", "https://b"}};
  EXPECT_EQ(dl::stream_url(both), "https://a");
  // The second argument turns the preference round, so `baseUrl` is read first.
  EXPECT_EQ(dl::stream_url(both, false), "https://b");
  // An empty string counts as missing, so the other spelling is used.
  EXPECT_EQ(dl::stream_url({{"base_url", ""}, {"baseUrl", "https://b"}}), "https://b");
  EXPECT_EQ(dl::stream_url(json::object()), "");
}

TEST(RowFields, IdsTitleAndCid) {
  auto ids = dl::row_video_ids({{"av_id", ""}, {"aid", 170001}});
  EXPECT_EQ(ids.aid, 170001);
  // This is 2^53 + 1, which a double cannot hold; going through floating point would change the id
  // by one.
  EXPECT_EQ(dl::row_video_ids({{"av_id", "9007199254740993"}}).aid, 9007199254740993LL);
  EXPECT_FALSE(dl::row_video_ids({{"title", "用户"}}).any());
  EXPECT_EQ(dl::row_title(json::object()), "未知视频");
  EXPECT_EQ(dl::row_cid({{"cid", ""}}), std::nullopt);
  EXPECT_EQ(dl::row_cid({{"cid", "123"}}), 123);
  json view = {{"pages", {{{"cid", 11}, {"page", 1}}, {{"cid", 22}, {"page", 2}}}}};
  EXPECT_EQ(dl::first_page_cid(view), 11);
  EXPECT_EQ(dl::page_cid(view, 2), 22);
  // A page that the view does not list falls back to the first page's cid.
  EXPECT_EQ(dl::page_cid(view, 7), 11);
  EXPECT_EQ(dl::first_page_cid({{"pages", json::array()}}), std::nullopt);
  // Without a part name the page number stands in for it.
  EXPECT_EQ(dl::page_download_title("合集", {{"page", 3}}), "合集 - P3");
  EXPECT_EQ(dl::page_download_title("合集", {{"part", "第二集"}}), "合集 - 第二集");
}

TEST(DownloadOptionsRecord, KeysPresentOnlyWhereTheyApply) {
  dl::DialogChoices audio_only;
  audio_only.audio = {"192K 高品质", 30280};
  audio_only.audio_only = true;
  json a = dl::make_download_options(audio_only);
  // The whole object is compared, so an extra key fails too: an audio-only record has no video
  // quality and no danmaku key, while `save_dir` is present even when empty.
  EXPECT_EQ(a, (json{{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", ""},
                     {"audio_only", true}}));
  dl::DialogChoices video = audio_only;
  video.audio_only = false;
  video.video = {"1080P 高清", 80};
  video.save_dir = "/srv/v";
  video.merge_danmaku = true;
  json v = dl::make_download_options(video);
  EXPECT_EQ(v["quality"], 80);
  EXPECT_EQ(v["quality_name"], "1080P 高清");
  EXPECT_EQ(v["merge_danmaku"], true);
}

TEST(QualityRows, PreselectionAndLabels) {
  json list = {{116, "1080P60"}, {80, "1080P"}, {64, "720P"}, {32, "480P"}};
  json audio2 = {{{"id", 30216}}, {{"id", 99999}}};
  auto r = dl::quality_rows({{"quality_list", list}, {"current_quality", 80}, {"audio_list", audio2}});
  EXPECT_EQ(r.video_selected, 1);
  EXPECT_EQ(r.audio_selected, 1);
  EXPECT_EQ(r.audio[1].label, "音质99999");
  // Quality 15 is not in the list. In this list and in the shorter one below, the row chosen
  // instead is the one with id 64.
  EXPECT_EQ(dl::quality_rows({{"quality_list", list}, {"current_quality", 15}}).video_selected, 2);
  EXPECT_EQ(dl::quality_rows({{"quality_list", {{80, "1080P"}, {64, "720P"}}}, {"current_quality", 15}}).video_selected, 1);
  // With no play data there is still something to choose from: six fixed video rows with 64
  // preselected, and audio with 30280.
  auto fixed = dl::quality_rows(json());
  EXPECT_EQ(fixed.video.size(), 6u);
  EXPECT_EQ(fixed.video[fixed.video_selected].id, 64);
  EXPECT_EQ(fixed.audio[fixed.audio_selected].id, 30280);
  EXPECT_EQ(dl::quality_rows({{"audio_list", {{{"id", 30280}}}}}).audio_selected, 0);
}

// The limit for plain letters is 195: that many stay as they are, while 196 are cut to 192 and get
// three dots, 195 again. A title with nothing left after trimming takes the clock value passed in,
// so the result can be foreseen.
TEST(AudioNames, TheRuleWithAnInjectedClock) {
  struct Case {
    std::string title, expect;
  } cases[] = {
      {" ..歌 名.. ", "歌 名"},
      {"a/b:c", "a_b_c"},
      {". . .", "audio_1700000000"},
      {"", "audio_1700000000"},
      {std::string(195, 'x'), std::string(195, 'x')},
      {std::string(196, 'x'), std::string(192, 'x') + "..."},
  };
  for (auto& c : cases) EXPECT_EQ(dl::audio_name_base(c.title, 1700000000), c.expect) << c.title;
  // CJK: 196 code points would be 588 bytes; the name keeps the byte limit
  // on a code-point boundary, so the work name still fits 255 bytes.
  std::string cjk = dl::audio_name_base(repeat("歌", 196), 0);
  // The longest suffix counted here is 16 bytes, which leaves 239 for the base name.
  EXPECT_LE(cjk.size() + std::string("_99.m4a.temp.m4s").size(), 255u);
  EXPECT_EQ(cjk.substr(cjk.size() - 3), "...");
  // "歌" is three bytes, so a remainder would mean that the cut fell inside a character.
  EXPECT_EQ((cjk.size() - 3) % 3, 0u);
}

TEST(AudioNames, TakenNamesCountOnAndTwoJobsNeverShareOne) {
  TempDir dir;
  write_file(dir / "歌.m4a", "x");
  write_file(dir / "歌_1.m4a", "x");
  EXPECT_EQ(dl::reserve_audio_target(dir.path, "歌"), dir / "歌_2.m4a");
  // No file was written since the last call, yet _2 is passed over: the reservation itself is
  // remembered, not just what is on disk.
  EXPECT_EQ(dl::reserve_audio_target(dir.path, "歌"), dir / "歌_3.m4a");
  std::vector<fs::path> got(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector sized beforehand, so the results need no lock.
  // Eight equal names asked for at once must give eight different paths.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = dl::reserve_audio_target(dir.path, "并发"); });
  for (auto& t : threads) t.join();
  // `std::unique` compares neighbours, so equal paths have to be brought together first.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
}

TEST(BatchNamesRule, ASecondItemWithTheSameNameGetsACounter) {
  TempDir dir;
  write_file(dir / "T.mp4", "older");
  dl::BatchNames names;
  EXPECT_EQ(names.take(dir.path, "T", ".mp4"), dir / "T.mp4") << "a file from before is replaced";
  write_file(dir / "T_1.mp4", "other");
  // "T" has been used by this batch and T_1.mp4 is on disk, so the counter goes on to 2. A
  // numbered name does not replace an older file, unlike the first use of a name.
  EXPECT_EQ(names.take(dir.path, "T", ".mp4"), dir / "T_2.mp4");
  EXPECT_EQ(names.take(dir.path, "U", ".mp4"), dir / "U.mp4");
}

// Texts round and gauges cut off: 99.6 reads "100%" while the gauge stays at 99, so the bar is not
// full before the end. Values outside 0 to 100 are brought to the nearest limit.
TEST(ProgressTexts, PercentsGaugesAndShortNames) {
  EXPECT_EQ(dl::percent_one_decimal(42.57), "42.6%");
  EXPECT_EQ(dl::gauge_value(42.57), 42);
  EXPECT_EQ(dl::percent_whole(99.6), "100%");
  EXPECT_EQ(dl::gauge_value(99.6), 99);
  EXPECT_EQ(dl::gauge_value(250), 100);
  EXPECT_EQ(dl::gauge_value(-3), 0);
  std::string twenty = repeat("视", 20), twentyone = repeat("视", 21);
  // The extension counts towards the limit of 20 code points: 20 and 4 make 24, so the name is cut
  // to 17 and three dots.
  EXPECT_EQ(dl::short_file_name("/srv/" + twenty + ".mp4"), repeat("视", 17) + "...");
  EXPECT_EQ(dl::short_file_name("/srv/" + twenty), twenty);
  EXPECT_EQ(dl::short_file_name(twentyone), repeat("视", 17) + "...");
  EXPECT_EQ(dl::short_file_name("A/B\\C"), "C");
  EXPECT_EQ(code_points(dl::short_file_name(twentyone)), 20u);
}

// The detail line lists five names and the box three, so for seven failures they say 2 and 4 more.
// The first argument changes the wording from videos to audio.
TEST(ProgressTexts, BatchTotals) {
  std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
  auto t = dl::batch_totals(false, 3, 7, seven);
  EXPECT_EQ(t.status, "批量下载完成！成功 3 个，失败 7 个");
  EXPECT_EQ(*t.detail, "\n失败的视频:\n• a\n• b\n• c\n• d\n• e\n... 还有 2 个视频失败");
  EXPECT_EQ(t.box_title, "批量下载完成（部分失败）");
  EXPECT_EQ(t.box_text,
            "批量下载完成：\n\n✓ 成功下载 3 个视频\n✗ 失败 7 个视频\n\n失败的视频：\n• a\n• b\n• c\n• ... 还有 4 个失败");
  auto no_names = dl::batch_totals(true, 1, 2, {});
  // No value and an empty string mean different things: the first leaves the line as it was, the
  // second, used after a batch without failures, empties it.
  EXPECT_FALSE(no_names.detail.has_value()) << "the detail line stays";
  EXPECT_EQ(no_names.box_text, "批量下载完成：\n\n✓ 成功下载 1 个音频\n✗ 失败 2 个音频");
  auto clean = dl::batch_totals(true, 4, 0, {});
  EXPECT_EQ(clean.status, "批量下载完成！成功下载 4 个音频");
  EXPECT_EQ(clean.box_text, "成功下载了 4 个音频！");
  EXPECT_EQ(*clean.detail, "");
}

