// The upload form's decisions: sizes, the checks, tags, categories, the
// suggestions, the template, and the progress texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/temp_home.h"
#include "upload/form_rules.h"
#include "upload/submissions.h"
#include "upload/upload_job.h"
#include "upload/upload_template.h"

using namespace vorlent::upload;
using vorlent::service::Json;

// The value is divided by 1024 until it falls below 1024 or the unit is TB, the last one. So 1536
// gives 1.5 KB, 1023 stays in bytes, and 3 * 2^50 becomes 3072.0 TB rather than a larger unit.
TEST(FormatSize, UnitsUpToTerabytes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0 B"},
      {512, "512.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {25ull << 20, "25.0 MB"},
      {1ull << 30, "1.0 GB"},
      {1ull << 40, "1.0 TB"},
      {3ull << 50, "3072.0 TB"},
  };
  for (auto [size, text] : cases) EXPECT_EQ(format_size(size), text) << size;
}

TEST(VideoFiles, EightExtensionsWhateverTheirCase) {
  for (const char* ok : {"/a/b.mp4", "/a/B.MP4", "x.avi", "x.mov", "x.MKV", "x.wmv", "x.flv", "x.m4v", "x.WebM"})
    EXPECT_TRUE(has_video_extension(ok)) << ok;
  // Only what follows the last dot counts, and it must match whole: "b.mp4.part" ends in "part",
  // ".mp4x" is one letter too long, and "mp4" has no dot at all.
  for (const char* no : {"/a/b.txt", "/a/b.png", "mp4", "/a/b.mp4.part", "/a/.mp4x", "/a/b"})
    EXPECT_FALSE(has_video_extension(no)) << no;
  // The part before the bar is the label shown, the part after it the patterns wxWidgets filters
  // by. Both list the same extensions in the same order.
  EXPECT_EQ(video_file_wildcard(),
            "视频文件 (*.mp4;*.avi;*.mov;*.mkv;*.wmv;*.flv;*.m4v;*.webm)|*.mp4;*.avi;*.mov;*.mkv;*.wmv;*.flv;*.m4v;*.webm");
}

// The limit of 80 counts characters, not bytes. The character used here takes three bytes in
// UTF-8, so the cut title has 80 code points and 240 bytes.
TEST(Title, CutAndCountedByCodePoints) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "字";
  std::string title = title_from_file("/v/" + hundred + ".mp4");
  EXPECT_EQ(code_points(title), 80u);
  EXPECT_EQ(title.size(), 240u) << "never a cut inside a character";
  EXPECT_EQ(title_counter_text(title), "80/80");
  EXPECT_FALSE(title_over_limit(title));
  // Exactly 80 is still allowed and 81 is over. The counter shows the real count and does not stop
  // at the limit.
  EXPECT_TRUE(title_over_limit(title + "a"));
  EXPECT_EQ(title_counter_text(title + "a"), "81/80");
  // Just the last extension is dropped, so a dot and spaces inside the name stay in the title.
  EXPECT_EQ(title_from_file("/v/我的 视频.final.mkv"), "我的 视频.final");
}

namespace {
FormFields complete_form() {
  FormFields f;
  f.video_files = {"/v/a.mp4"};
  f.title = "  标题  ";
  f.category = "17-单机游戏";
  f.tag = " 游戏,日常 ";
  f.desc = "  简介\n";
  f.copyright_index = 0;
  f.source = "  https://example.org/x  ";
  f.cover_path = "/v/c.png";
  return f;
}
}  // namespace

// The order is files, title, category, tag, source, cover. It shows where several fields are wrong
// at once: with a blank title, the category, tag and cover are missing too, yet the title is
// reported. The category has two cases, no choice and a choice without a leading number.
TEST(UploadChecks, SixChecksInOrder) {
  struct Case {
    const char* name;
    void (*spoil)(FormFields&);
    const char* message;
    FormField field;
  } cases[] = {
      // Each case spoils its own field and every later one: the first wins.
      {"no files", [](FormFields& f) { f = {}; }, "请至少添加一个视频文件", FormField::VideoFiles},
      {"blank title", [](FormFields& f) { f.title = " \t"; f.category.reset(); f.tag = ""; f.cover_path = ""; },
       "请填写稿件标题", FormField::Title},
      {"no category", [](FormFields& f) { f.category.reset(); f.tag = " "; f.cover_path = ""; }, "请选择分区",
       FormField::Category},
      {"an entry without a number", [](FormFields& f) { f.category = "单机游戏"; }, "请选择分区",
       FormField::Category},
      {"blank tag", [](FormFields& f) { f.tag = " "; f.copyright_index = 1; f.source = ""; },
       "请填写至少一个标签", FormField::Tag},
      {"repost without source", [](FormFields& f) { f.copyright_index = 1; f.source = "  "; f.cover_path = ""; },
       "转载稿件必须填写来源", FormField::Source},
      {"no cover", [](FormFields& f) { f.cover_path = ""; }, "请选择封面图片", FormField::Cover},
  };
  for (const auto& c : cases) {
    // A fresh form for each case, so that what one case spoils does not carry over into the next.
    FormFields f = complete_form();
    c.spoil(f);
    auto result = check_upload_form(f);
    // Stops the test here when the form passed: std::get on the wrong alternative would throw
    // instead of naming the case.
    ASSERT_TRUE(std::holds_alternative<FormProblem>(result)) << c.name;
    EXPECT_EQ(std::get<FormProblem>(result).message, c.message) << c.name;
    EXPECT_EQ(std::get<FormProblem>(result).field, c.field) << c.name;
  }
}

TEST(UploadChecks, RecordFromAFullForm) {
  FormFields f = complete_form();
  std::string long_title;
  for (int i = 0; i < 81; ++i) long_title += "长";
  f.title = long_title;  // nothing limits the title's length
  auto result = check_upload_form(f);
  ASSERT_TRUE(std::holds_alternative<UploadRecord>(result));
  const auto& r = std::get<UploadRecord>(result);
  EXPECT_EQ(r.title, long_title);
  EXPECT_EQ(r.tid, 17);
  EXPECT_EQ(r.tag, "游戏,日常");
  EXPECT_EQ(r.desc, "简介");
  EXPECT_EQ(r.copyright, 1);
  EXPECT_EQ(r.source, "https://example.org/x") << "own work keeps a source typed earlier";
  EXPECT_EQ(r.cover_path, "/v/c.png");

  // The source from the complete form is still in place; without it the repost would be refused
  // and std::get below would throw.
  f.copyright_index = 1;
  f.category = "242-娱乐粉丝创作";
  auto repost = std::get<UploadRecord>(check_upload_form(f));
  EXPECT_EQ(repost.copyright, 2);
  EXPECT_EQ(repost.tid, 242);
}

// The field is split at commas, its parts trimmed and blank ones dropped, then the ticked tags
// follow. "a,a, ,b" with b and c ticked gives a, b, then c alone, as b is already there. The cut
// to ten takes from the end, so with nine typed tags only the first ticked one fits, and with ten
// none does.
TEST(TagMerge, ExistingFirstEachOnceCutToTen) {
  struct Case {
    std::string field;
    std::vector<std::string> ticked;
    std::string result;
  } cases[] = {
      {"", {"学习", "编程"}, "学习,编程"},
      {"游戏, 日常", {"日常", "攻略"}, "游戏,日常,攻略"},
      {"a,a, ,b", {"b", "c"}, "a,b,c"},
      {"1,2,3,4,5,6,7,8,9,10", {"11", "12"}, "1,2,3,4,5,6,7,8,9,10"},
      {"1,2,3,4,5,6,7,8,9", {"10", "11"}, "1,2,3,4,5,6,7,8,9,10"},
      {"", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, "1,2,3,4,5,6,7,8,9,10"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_tags(c.field, c.ticked), c.result) << c.field;
}

TEST(Categories, TableAndIdMatch) {
  auto entries = category_choices();
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_EQ(entries.front(), "17-单机游戏");
  EXPECT_EQ(entries[1], "171-电子竞技");
  EXPECT_EQ(entries.back(), "131-Korea相关");
  // Ids are compared as whole numbers, and the result is a position in the list. A match on
  // leading digits would confuse 17 with 171, and would let 1 find several entries.
  EXPECT_EQ(find_category_by_id(entries, 17), 0u) << "17 is not 171";
  EXPECT_EQ(find_category_by_id(entries, 171), 1u);
  EXPECT_EQ(find_category_by_id(entries, 1), std::nullopt);
  EXPECT_EQ(find_category_by_id(entries, 122), std::nullopt);
  // The number is read from the text alone, without the table: 122 is found here although the
  // lookup above has no entry for it. A text that does not begin with digits gives nothing.
  EXPECT_EQ(tid_of_entry("122-野生技能协会"), 122);
  EXPECT_EQ(tid_of_entry("x-1"), std::nullopt);
  EXPECT_EQ(tid_of_entry(""), std::nullopt);
}

// The limit of five applies before unusable entries are dropped: "junk" takes the second place, so
// four lines remain and the ids 2 and 3 are not reached. A missing id becomes 0, and an empty
// description adds no brackets.
TEST(Suggestions, CategoryLinesAndTags) {
  Json types = Json::parse(R"([{"id":122,"name":"野生技能协会","desc":"技能"},"junk",{"name":"无号"},
      {"id":21,"name":"日常","desc":""},{"id":1},{"id":2},{"id":3}])");
  auto s = category_suggestions(types);
  ASSERT_EQ(s.size(), 4u) << "records among the first five";
  EXPECT_EQ(s[0].line, "122-野生技能协会 (技能)");
  EXPECT_EQ(s[1].line, "0-无号");
  EXPECT_EQ(s[2].line, "21-日常");
  EXPECT_EQ(s[3].id, 1);
  EXPECT_TRUE(category_suggestions(Json::parse(R"(["a","b"])")).empty());

  // The blank tag, the number and the record without a tag add nothing. The result ends with "e",
  // the tenth of the twelve entries.
  Json tags = Json::parse(R"([{"tag":"学习"},"编程",{"tag":""},3,{"x":1},"a","b","c","d","e","f","g"])");
  EXPECT_EQ(tag_suggestions(tags), (std::vector<std::string>{"学习", "编程", "a", "b", "c", "d", "e"}));
}

TEST(Template, RoundTripApplyAndWrongTypes) {
  vorlent::testing::TempHome home;
  auto path = template_path();
  EXPECT_EQ(path, home.path() / ".bilibili" / "upload_template.json");
  UploadTemplate t{"171-电子竞技", 1, " 来源 ", "a,b", "多行\n简介"};
  save_template(t, path);
  // The whole file is compared, so the order of the members, the indent of two spaces, unescaped
  // Chinese text and the absence of a final line break are all fixed here.
  EXPECT_EQ(vorlent::testing::file_text(path),
            "{\n  \"tid\": \"171-电子竞技\",\n  \"copyright\": 1,\n  \"source\": \" 来源 \",\n"
            "  \"tag\": \"a,b\",\n  \"desc\": \"多行\\n简介\"\n}");
  auto load = load_template(path);
  ASSERT_EQ(load.status, TemplateLoad::Status::Ok);
  auto applied = apply_template(load.fields, category_choices());
  // A position in the list of choices, where 171 stands second, not the category's id.
  EXPECT_EQ(applied.category, 1u);
  EXPECT_EQ(applied.copyright, 1);
  EXPECT_TRUE(applied.source_enabled);
  EXPECT_EQ(applied.source, " 来源 ") << "texts stay untrimmed";
  EXPECT_EQ(applied.desc, "多行\n简介");

  // An entry the fixed table lacks leaves the choice alone.
  auto unknown = apply_template(parse_template(R"({"tid":"122-野生技能协会","copyright":0})"), category_choices());
  EXPECT_EQ(unknown.category, std::nullopt);
  EXPECT_FALSE(unknown.source_enabled);
  EXPECT_EQ(unknown.tag, "");

  // Members of the wrong kind are skipped, the rest applied.
  auto odd = apply_template(parse_template(R"({"tid":17,"copyright":"1","source":["x"],"tag":"t","desc":null})"),
                            category_choices());
  EXPECT_EQ(odd.category, std::nullopt);
  EXPECT_EQ(odd.copyright, 0);
  EXPECT_EQ(odd.source, "");
  EXPECT_EQ(odd.tag, "t");
}

TEST(Template, BrokenFilesAreReportedAndKept) {
  vorlent::testing::TempHome home;
  auto path = template_path();
  std::filesystem::create_directories(path.parent_path());
  // Three ways to fail: text that is no JSON, valid JSON that is not an object, and an object cut
  // off before its closing brace.
  for (const char* text : {"not json", "[1,2]", "{\"tid\": \"17-单机游戏\""}) {
    vorlent::testing::write_text(path, text);
    auto load = load_template(path);
    EXPECT_EQ(load.status, TemplateLoad::Status::Failed) << text;
    EXPECT_FALSE(load.error.empty());
    EXPECT_EQ(vorlent::testing::file_text(path), text) << "never overwritten";
  }
  std::filesystem::remove(path);
  // An absent file has a status of its own, so a caller can tell it from a broken one.
  EXPECT_EQ(load_template(path).status, TemplateLoad::Status::Missing);

  // A save that cannot write keeps the old file whole.
  vorlent::testing::write_text(path, "{\"tag\":\"old\"}");
  // Only the folder loses its write permission; the file in it stays writable. A save that wrote
  // straight over the old file would therefore succeed, and the expected exception would not come.
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root may write in spite of the permissions, so the check is left out when access still reports
  // the folder as writable.
  if (::access(path.parent_path().c_str(), W_OK) != 0) {
    EXPECT_THROW(save_template({"", 0, "", "new", ""}, path), std::runtime_error);
    EXPECT_EQ(vorlent::testing::file_text(path), "{\"tag\":\"old\"}");
  }
  // Write permission has to come back before the temporary home is cleared away, since files
  // cannot be removed from a folder without it.
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);

  // The path depends on HOME, and without it there is an exception rather than a fallback. The
  // variable is set again below, as it belongs to the whole process and later tests would miss it.
  unsetenv("HOME");
  EXPECT_THROW(template_path(), std::runtime_error);
  setenv("HOME", home.path().c_str(), 1);
}

// The speed is in units of 1048576 bytes a second: 150 of them at 2.5 take 60 seconds, and the 90
// left at 1.0 take 1 minute 30. A speed of 0 gives the "calculating" text, since there is nothing
// to divide by.
TEST(ProgressTexts, TimeLeftSpeedAndGauges) {
  const std::int64_t MiB = 1048576;
  EXPECT_EQ(remaining_text(0, 150 * MiB, 2.5), "1分0秒");
  EXPECT_EQ(remaining_text(10 * MiB, 100 * MiB, 1.0), "1分30秒");
  EXPECT_EQ(remaining_text(0, 100 * MiB, 0), "计算中...");
  EXPECT_EQ(speed_text(0), "0.00MB/s");
  EXPECT_EQ(speed_text(2.5), "2.50MB/s");
  EXPECT_EQ(progress_label("a.mp4", 0, MiB, 0), "上传: a.mp4 | 速度: 0.00MB/s | 剩余: 计算中...");
  EXPECT_EQ(progress_percent(1, 3), 33);
  EXPECT_EQ(progress_percent(3, 3), 100);

  // Files count from 1, and the first starts at 10. The figures fit 10 + 80 * (i - 1) / n with the
  // fraction cut off: for three files 10, 36.67 and 63.33 become 10, 36 and 63.
  EXPECT_EQ(overall_percent(1, 1), 10);
  std::vector<int> three;
  for (int i = 1; i <= 3; ++i) three.push_back(overall_percent(i, 3));
  EXPECT_EQ(three, (std::vector<int>{10, 36, 63}));
}

TEST(Secrets, MaskedInTexts) {
  // Masking "ab" first would leave "***cdef12" and show most of the longer secret; the expected
  // text requires that one to be replaced whole.
  EXPECT_EQ(mask_secrets("csrf=abcdef12 and abcdef12", {"abcdef12", "ab"}), "csrf=*** and ***");
  EXPECT_EQ(mask_secrets("nothing", {}), "nothing");
}

// The second argument is the number of entries from earlier pages. With 0 before and 7 here, 30
// are not reached and more follow; with 23 before, 23 + 7 = 30 ends the list. Counting the five
// rows instead would ask for a page too many.
TEST(Submissions, RowsColoursAndPaging) {
  Json data = Json::parse(R"({"arc_audits":[
      {"Archive":{"bvid":"BV1xx411c7mD","title":"开放","stat":{"view":12},"ctime":1700000000},"state":0},
      {"Archive":{"bvid":"BV1xx411c7mE","title":"打回"},"state":-2},
      {"state":0},
      {"Archive":{},"state":0},
      {"Archive":{"bvid":"BV1xx411c7mF","title":"删除","ctime":0},"state":-100},
      {"Archive":{"bvid":"BV1xx411c7mG","title":"橙色"},"state":1},
      {"Archive":{"bvid":"BV1xx411c7mH","title":"未知"},"state":7}],
      "page":{"count":30}})");
  auto page = submission_page(data, 0);
  ASSERT_EQ(page.rows.size(), 5u) << "entries without Archive add no row";
  EXPECT_EQ(page.entries, 7u);
  EXPECT_TRUE(page.has_more);
  struct Expect {
    const char* state;
    StateColour colour;
  } expect[] = {{"开放浏览", StateColour::Green},
                {"被打回", StateColour::Orange},
                {"用户删除", StateColour::Grey},
                {"橙色通过", StateColour::Normal},
                {"未知状态(7)", StateColour::Normal}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(page.rows[i].state_text, expect[i].state) << i;
    EXPECT_EQ(page.rows[i].colour, expect[i].colour) << i;
  }
  EXPECT_EQ(page.rows[0].views, "12");
  // Compared with the formatter's own result rather than a fixed text, so the test does not depend
  // on the machine's time zone; the length of 16 is checked apart.
  EXPECT_EQ(page.rows[0].created, format_ctime(1700000000));
  EXPECT_EQ(page.rows[0].created.size(), 16u);
  // The second archive has neither statistics nor a creation time: the views fall back to "0" and
  // the time to an empty text.
  EXPECT_EQ(page.rows[1].views, "0");
  EXPECT_EQ(page.rows[1].created, "");
  // The entries count toward the total whether they became rows or not.
  EXPECT_FALSE(submission_page(data, 23).has_more);
  EXPECT_FALSE(submission_page(Json::object(), 0).has_more);
}

// An id is "BV" in capitals and ten ASCII letters or digits, twelve characters in all. A slash or
// question mark inside it would change what the address means, so such ids give no address.
TEST(Submissions, PageAddressesOnlyFromWellFormedIds) {
  EXPECT_EQ(video_page_url("BV181vnexEmB"), "https://www.bilibili.com/video/BV181vnexEmB");
  for (const char* bad : {"", "BV1", "BV181vnexEmB1", "bv181vnexEmB", "BV181vnex/mB", "BV181vnexEm?",
                          "av170001", "BV181vnexE\xE4\xB8\xAD"})
    EXPECT_EQ(video_page_url(bad), std::nullopt) << bad;
  // With 20 rows, 17 is within three of the end and 16 is not. An empty list needs its own answer:
  // 0 >= 0 - 3 would hold and count as near.
  EXPECT_FALSE(near_the_end(16, 20));
  EXPECT_TRUE(near_the_end(17, 20));
  EXPECT_FALSE(near_the_end(0, 0));
}
