// The texts of the detail openers and dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "social/detail_texts.h"

using vorlent::service::Json;
using namespace vorlent::social;

namespace {

Json sample(const std::string& relative) {
  std::ifstream in(std::string(VORLENT_SAMPLES_DIR) + "/" + relative);
  std::stringstream ss;
  // A file that can't be opened leaves this text empty, so the failure shows up in the parse
  // below.
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

// Blank lines inside the text are kept as empty strings, so an index here is the line's position
// in the dialog; a newline at the very end adds no entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

}  // namespace

// The room number and streamer name come from the arguments, the rest from the record. Status 3 is
// outside the named states and reads 未知, while the empty time, tags and description each take
// their own placeholder.
TEST(LiveRoomText, IsTheGoldenText) {
  Json info = {{"title", "深夜电台"}, {"area_name", "聊天室"}, {"parent_area_name", "娱乐"},
               {"live_status", 3},     {"online", 12345},     {"attention", 1234567},
               {"live_time", ""},      {"uid", 99},           {"tags", ""},
               {"description", ""}};
  EXPECT_EQ(live_room_text(info, 6, "主播"),
            "直播间标题: 深夜电台\n主播: 主播\n状态: 未知\n分区: 娱乐 - 聊天室\n人气: 12,345\n关注数: 1,234,567\n"
            "开播时间: 未开播\n房间号: 6\n主播UID: 99\n标签: 无\n\n简介:\n暂无简介");
  EXPECT_EQ(live_room_title(info), "直播间信息 - 深夜电台");
  // With no fields at all the status counts as 0, and the parent area stays empty while the area
  // reads 未知分区, hence the two spaces in the area line.
  auto defaults = lines_of(live_room_text(Json::object(), 7, ""));
  EXPECT_EQ(defaults[0], "直播间标题: 未知直播间");
  EXPECT_EQ(defaults[2], "状态: 未开播");
  EXPECT_EQ(defaults[3], "分区:  - 未知分区");
}

TEST(LiveRoomText, StatesAndTheSample) {
  for (auto [status, text] : std::vector<std::pair<int, std::string>>{
           {0, "未开播"}, {1, "直播中"}, {2, "轮播中"}, {-1, "未知"}})
    EXPECT_EQ(lines_of(live_room_text({{"live_status", status}}, 1, ""))[2], "状态: " + text);
  Json real = sample("api.live.bilibili.com/room/v1/Room/get_info.json")["data"];
  auto lines = lines_of(live_room_text(real, 1, "主播"));
  EXPECT_EQ(lines[7], "房间号: 1");
  EXPECT_EQ(lines[10], "");
}

// Text, an object and a fraction are all refused; 1.5 is not cut down to status 1.
TEST(LiveRoomText, ANonNumberCounterIsAnError) {
  EXPECT_THROW(live_room_text({{"online", "很多"}}, 1, ""), std::runtime_error);
  EXPECT_THROW(live_room_text({{"uid", Json::object()}}, 1, ""), std::runtime_error);
  EXPECT_THROW(live_room_text({{"live_status", 1.5}}, 1, ""), std::runtime_error);
}

TEST(VideoInfoText, FromTheSampleView) {
  // The publish time is printed in local time, so the zone is fixed before the text is built. The
  // setting holds for the whole process.
  setenv("TZ", "UTC", 1);
  tzset();
  Json info = sample("api.bilibili.com/x/web-interface/view.json")["data"];
  // Minutes don't roll over into hours: 3725 seconds are 62 * 60 + 5, shown as 62分5秒.
  info["duration"] = 3725;
  info["copyright"] = 2;
  auto lines = lines_of(video_info_text(info));
  EXPECT_EQ(lines[0], "标题: 当我给拜年祭的快板加了电音配乐…");
  EXPECT_EQ(lines[1], "BV号: BV117411r7R1");
  EXPECT_EQ(lines[2], "AV号: 85440373");
  EXPECT_EQ(lines[3], "UP主: 陈楒潼桶桶桶 (UID: 66606350)");
  EXPECT_EQ(lines[4], "分区: 原创音乐");
  EXPECT_EQ(lines[5], "类型: 转载");
  EXPECT_EQ(lines[6], "发布时间: 2020-01-30 09:40:55");
  EXPECT_EQ(lines[7], "时长: 62分5秒");
  EXPECT_EQ(lines[8], "分级数: 1");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "播放: 2,404,179");
  EXPECT_EQ(lines[11], "弹幕: 12,348");
  EXPECT_EQ(lines[12], "评论: 2,676");
  EXPECT_EQ(lines[13], "点赞: 161,270");
  EXPECT_EQ(lines[14], "投币: 72,793");
  EXPECT_EQ(lines[15], "分享: 9,620");
  EXPECT_EQ(lines[17], "简介:");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test and
  // the rest of the description is left open.
  EXPECT_EQ(lines[18].rfind("【CB想说的】", 0), 0u);
}

// A title that is present but empty stays empty; only absent fields get a default.
TEST(VideoInfoText, MissingFieldsTakeTheirDefaults) {
  auto lines = lines_of(video_info_text(Json{{"copyright", 1}, {"title", ""}}));
  EXPECT_EQ(lines[0], "标题: ");
  EXPECT_EQ(lines[3], "UP主: 未知 (UID: 未知)");
  EXPECT_EQ(lines[5], "类型: 原创");
  EXPECT_EQ(lines[7], "时长: 0分0秒");
  EXPECT_EQ(lines[10], "播放: 0");
  EXPECT_EQ(lines.back(), "无");
}

TEST(TripleReport, EachCombination) {
  // Each bit of the mask switches one action, so 0 to 7 covers all combinations: 5 is like and
  // favourite, giving "点赞 + 收藏". The multiplier is always in the record but shows only beside the
  // coin.
  for (int mask = 0; mask < 8; ++mask) {
    Json r = {{"like", (mask & 1) != 0}, {"coin", (mask & 2) != 0}, {"fav", (mask & 4) != 0}, {"multiply", 2}};
    std::vector<std::string> parts;
    if (mask & 1) parts.push_back("点赞");
    if (mask & 2) parts.push_back("投币×2");
    if (mask & 4) parts.push_back("收藏");
    std::string expected;
    if (parts.empty()) {
      expected = "一键三连完成，但部分操作可能已执行过";
    } else {
      expected = "一键三连成功！\n\n已完成：";
      for (size_t i = 0; i < parts.size(); ++i) expected += (i ? " + " : "") + parts[i];
    }
    EXPECT_EQ(triple_report(r), expected) << mask;
  }
}

TEST(ProfileFromCard, FromTheSampleCard) {
  // The client's card record from the sample, whose mid came as text.
  Json raw = sample("api.bilibili.com/x/web-interface/card.json")["data"]["card"];
  // The conversion below reads the id as a string, so the test stops here if the sample holds
  // another type.
  ASSERT_TRUE(raw["mid"].is_string());
  Json card = {{"mid", std::stoll(raw["mid"].get<std::string>())},
               {"name", raw["name"]},
               {"sex", raw["sex"]},
               {"sign", raw["sign"]},
               {"level", raw["level_info"]["current_level"]},
               {"official", raw["Official"]},
               {"vip", raw["vip"]},
               {"pendant", raw["pendant"]},
               {"nameplate", raw["nameplate"]}};
  Json author = profile_from_card(card, 2, true);
  EXPECT_EQ(author["uname"], "碧诗");
  EXPECT_EQ(author["mid"], 2);
  // The card carries only the level, so both experience values are filled in with 0.
  EXPECT_EQ(author["level_info"], (Json{{"current_level", 6}, {"current_exp", 0}, {"next_exp", 0}}));
  EXPECT_EQ(author["vipStatus"], 1);
  EXPECT_EQ(author["vipType"], 2);
  EXPECT_EQ(author["live_room"], Json::object());
  EXPECT_EQ(author["fans_badge"], false);
  EXPECT_EQ(author["official"]["title"], "bilibili创始人（站长）");
  EXPECT_EQ(author["nameplate"]["name"], "见习偶像");
  EXPECT_EQ(author["money"], 0);
  Json plain = profile_from_card(card, 2, false);
  // Without the last flag these four keys are left out altogether, not set to empty values, while
  // the flat vipType stays.
  for (const char* key : {"pendant", "nameplate", "vip", "money"}) EXPECT_FALSE(plain.contains(key)) << key;
  EXPECT_EQ(plain["vipType"], 2);
  // The VIP state is the type alone.
  card["vip"] = {{"type", 0}, {"status", 1}};
  EXPECT_EQ(profile_from_card(card, 2, true)["vipStatus"], 0);
}

TEST(FolderCells, FromTheSampleFolders) {
  Json list = sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json")["data"]["list"];
  EXPECT_EQ(folder_cells(list[0]), (std::vector<std::string>{"默认收藏夹", "85", "公开", ""}));
  EXPECT_EQ(folder_cells(list[1]), (std::vector<std::string>{"放假君的鬼畜私房歌", "2", "私密", ""}));
  // Set again here because this test may run alone, and the day of a timestamp depends on the
  // zone.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(folder_cells(Json{{"ctime", 1580377255}})[3], "2020-01-30");
  // A missing visibility reads as public and a missing creation time leaves the last cell empty.
  EXPECT_EQ(folder_cells(Json::object()), (std::vector<std::string>{"", "0", "公开", ""}));
}

TEST(EpisodeTexts, RowsAndInfoLine) {
  EXPECT_EQ(episode_row({{"title", "1"}, {"long_title", "出发"}, {"badge", "会员"}}), "1 - 出发 [会员]");
  // An empty title gives way to the index, and with neither the number becomes a question mark.
  EXPECT_EQ(episode_row({{"title", ""}, {"long_title", "番外"}, {"index", "3"}}), "第3话 - 番外");
  EXPECT_EQ(episode_row({{"long_title", "无编号"}}), "第?话 - 无编号");
  Json eps = Json::array({Json::object(), Json::object()});
  EXPECT_EQ(episode_info_line(eps, {{"rating", {{"score", 8}}}}), "共 2 集 | 评分: 8.0");
  // Scores are rounded to one decimal, so 9.66 gives 9.7 and a whole 8 gives 8.0. A score of 0, or
  // a rating that is no object, drops the part after the count.
  EXPECT_EQ(episode_info_line(eps, {{"rating", {{"score", 9.66}}}}), "共 2 集 | 评分: 9.7");
  EXPECT_EQ(episode_info_line(eps, {{"rating", {{"score", 0}}}}), "共 2 集");
  EXPECT_EQ(episode_info_line(eps, {{"rating", "8"}}), "共 2 集");
  EXPECT_EQ(episode_info_line(eps, Json::object()), "共 2 集");
}

TEST(PictureTexts, RowsAndLinks) {
  EXPECT_EQ(picture_row({{"width", 1080}, {"height", 720}}, 1), "图片 1 (1080x720)");
  // A width of 0 counts as unknown, so no size is shown.
  EXPECT_EQ(picture_row({{"width", 0}, {"height", 720}}, 2), "图片 2");
  EXPECT_EQ(picture_row(Json::object(), 3), "图片 3");
  EXPECT_TRUE(is_web_link("https://i0.hdslb.com/bfs/a.jpg"));
  EXPECT_TRUE(is_web_link("HTTP://i0.hdslb.com/a.jpg"));
  // Besides http or https in any letter case, a link needs something after the slashes and no
  // space.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https://a b", "ftp://x/y"})
    EXPECT_FALSE(is_web_link(bad)) << bad;
}

TEST(GroupDigits, Groups) {
  EXPECT_EQ(group_digits(0), "0");
  EXPECT_EQ(group_digits(999), "999");
  EXPECT_EQ(group_digits(1000), "1,000");
  EXPECT_EQ(group_digits(1234567), "1,234,567");
  // The minus sign stays in front and is not counted as a digit of a group.
  EXPECT_EQ(group_digits(-1234), "-1,234");
}
