// The plain rules of comments, emotes, profiles and private messages.
#include <gtest/gtest.h>

#include <thread>

#include "social/comment_rules.h"
#include "social/emote_rules.h"
#include "social/message_rules.h"
#include "social/profile_text.h"
#include "social/text_cuts.h"
#include "support/fake_service.h"

namespace vorlent::social {
namespace {

using testing::sample_json;

// The cells are name, message, location, likes, replies and time. An empty name gets the
// placeholder, the location loses its prefix and outer spaces, and a count of 0 gives way to
// rcount, here 3.
TEST(CommentRows, CellsLocationAndReplyCountFromTheRecord) {
  Json rec = {{"member", {{"uname", ""}}},
              {"content", {{"message", "你好"}}},
              {"reply_control", {{"location", "  IP属地：上海 "}}},
              {"like", 5},
              {"count", 0},
              {"rcount", 3},
              {"ctime", 0}};
  auto cells = comment_row_cells(rec);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0], "未知用户");
  EXPECT_EQ(cells[1], "你好");
  EXPECT_EQ(cells[2], "上海");
  EXPECT_EQ(cells[3], "5");
  EXPECT_EQ(cells[4], "3");
  // The expected time goes through the same formatter, so the test holds in any time zone.
  EXPECT_EQ(cells[5], local_time(0, "%Y-%m-%d %H:%M"));
  // The prefix is recognised with the half-width colon too, and a location without it is only
  // trimmed.
  EXPECT_EQ(comment_location({{"reply_control", {{"location", "IP属地:北京"}}}}), "北京");
  EXPECT_EQ(comment_location({{"reply_control", {{"location", " 火星 "}}}}), "火星");
  EXPECT_EQ(comment_row_cells(Json::object())[1], "");
}

// A page holds 20 comments, so the hint to load more first appears at a total of 21. Page counts
// round up: 230 comments make 12 pages and 41 make 3.
TEST(CommentPaging, StatusTextsForTotals) {
  struct Case {
    std::int64_t total;
    std::string loaded;
  } cases[] = {{0, "共 0 条评论"},
               {20, "共 20 条评论"},
               {21, "共 21 条评论 [PageDown加载更多]"},
               {41, "共 41 条评论 [PageDown加载更多]"}};
  for (const auto& c : cases) EXPECT_EQ(page_loaded_status(1, c.total), c.loaded) << c.total;
  // After appending, the loaded number is compared with the total: 40 of 41 still offers more, 41
  // of 41 says that all are loaded.
  EXPECT_EQ(page_appended_status(2, 40, 41), "已加载 40/41 条评论 [PageDown加载更多]");
  EXPECT_EQ(page_appended_status(3, 41, 41), "已加载 41/41 条评论 [已全部加载]");
  EXPECT_EQ(thread_title(1, 230), "Vorlent - 评论回复 - 第1/12页, 共230条");
  EXPECT_EQ(thread_status(1, 230), "楼中楼: 第 1/12 页, 共 230 条回复");
  // The status is worked out from page and total, here 2 and 41, and not from the 5 before them.
  // The thread title below does show that 5, as its total is 0.
  EXPECT_EQ(restored_status(false, 5, 2, 41), "第 2/3 页, 共 41 条评论");
  EXPECT_EQ(restored_title(true, 5, 1, 0), "Vorlent - 评论回复 - 5 条");
  // The thread is headed and its list named as the thread, by its count.
  EXPECT_EQ(level_heading(false), "评论");
  EXPECT_EQ(level_list_name(false, 230), "评论列表");
  EXPECT_EQ(level_heading(true), "楼中楼");
  EXPECT_EQ(level_list_name(true, 230), "共 230 条回复");
  // The choice's position is not the value sent for sorting: the first two are swapped and the
  // third is unchanged.
  EXPECT_EQ(comment_sort_value(0), 1);
  EXPECT_EQ(comment_sort_value(1), 0);
  EXPECT_EQ(comment_sort_value(2), 2);
}

TEST(CommentReplies, TargetPromptAndOwnership) {
  // A root of 0 marks a top-level comment, which then serves as both root and parent of the reply.
  // An inner comment keeps its own root and becomes the parent. The ids don't fit in 32 bits, so
  // they must stay 64-bit all the way.
  Json top = {{"rpid", 104192624480LL}, {"root", 0}};
  Json inner = {{"rpid", 3030802207LL}, {"root", 3030790837LL}};
  EXPECT_EQ(reply_target(top).root, 104192624480LL);
  EXPECT_EQ(reply_target(top).parent, 104192624480LL);
  EXPECT_EQ(reply_target(inner).root, 3030790837LL);
  EXPECT_EQ(reply_target(inner).parent, 3030802207LL);

  std::string long_text;
  // 101 characters are one more than the prompt quotes, and each takes three bytes in UTF-8, so a
  // limit counted in bytes would cut much earlier.
  for (int i = 0; i < 101; ++i) long_text += "字";
  Json rec = {{"content", {{"message", long_text}}}};
  std::string prompt = reply_prompt(rec);
  EXPECT_EQ(prompt.rfind("回复 @未知用户:\n", 0), 0u);
  EXPECT_NE(prompt.find(first_code_points(long_text, 100) + "...\n\n请输入回复内容:"), std::string::npos);
  // A message within the limit is quoted whole and gets no dots.
  EXPECT_EQ(reply_prompt({{"member", {{"uname", "a"}}}, {"content", {{"message", "短"}}}}),
            "回复 @a:\n短\n\n请输入回复内容:");

  Json mine = {{"member", {{"mid", 621197713}}}};
  // The id may be a number on one side and text on the other and still match. If either side has
  // none, the comment is not the user's own.
  EXPECT_TRUE(is_own_comment(mine, {{"mid", "621197713"}}));
  EXPECT_FALSE(is_own_comment(mine, {{"mid", 1}}));
  EXPECT_FALSE(is_own_comment(mine, Json::object()));
  EXPECT_FALSE(is_own_comment(Json::object(), {{"mid", 1}}));
}

// The operation and the words in the error decide together. Network and HTTP errors only change
// the status line, while an error from the service itself also opens a box. Replying and deleting
// have no status, so for a network error a reply gives neither.
TEST(CommentFailures, StatusAndBoxByErrorWords) {
  struct Case {
    CommentOp op;
    std::string error;
    std::optional<std::string> status;
    bool box;
  } cases[] = {
      {CommentOp::Page, "HTTP 412", "评论加载失败: HTTP 412 - 请重试", false},
      {CommentOp::Page, "HTTP 200 but empty", "评论加载失败，可能需要登录", false},
      {CommentOp::Page, "网络 200", "评论加载失败，可能需要登录", false},
      {CommentOp::Page, "Connection refused", "评论加载失败: Connection refused...", false},
      {CommentOp::Page, "网络请求失败，请检查网络连接", "评论加载失败: 网络请求失败，请检查网络连接...", false},
      {CommentOp::Page, "评论区已关闭", "评论加载失败: 评论区已关闭...", true},
      {CommentOp::Thread, "Timeout was reached", "加载回复失败: Timeout was reached...", false},
      {CommentOp::Thread, "412", "加载回复失败: HTTP 412 - 请重试", false},
      {CommentOp::Thread, "评论已删除", "加载回复失败: 评论已删除...", true},
      {CommentOp::Send, "HTTP 403", "发表评论失败: HTTP 403...", false},
      {CommentOp::Send, "connection reset", "发表评论失败: connection reset...", false},
      {CommentOp::Send, "内容过长", "发表评论失败: 内容过长...", true},
      {CommentOp::Reply, "HTTP 404", std::nullopt, false},
      {CommentOp::Reply, "重复评论", std::nullopt, true},
      {CommentOp::Delete, "无权删除", std::nullopt, true},
  };
  // An empty optional equals only another empty one, so the cases without a status also check that
  // none was set.
  for (const auto& c : cases) {
    auto r = comment_failure(c.op, c.error);
    EXPECT_EQ(r.status, c.status) << c.error;
    EXPECT_EQ(r.box.has_value(), c.box) << c.error;
  }
  // An error of "x" matches none of the special words, so a box must exist to be dereferenced. Its
  // text has the operation's own prefix and no trailing dots, unlike the status.
  EXPECT_EQ(*comment_failure(CommentOp::Reply, "x").box, "回复失败: x");
  EXPECT_EQ(*comment_failure(CommentOp::Delete, "x").box, "删除失败: x");
  EXPECT_EQ(*comment_failure(CommentOp::Page, "x").box, "加载评论失败: x");
  // The cut is by characters, never inside one.
  std::string long_error;
  // Sixty characters are 180 bytes. The status keeps 50 characters, whereas a cut at byte 50 would
  // fall inside the seventeenth.
  for (int i = 0; i < 60; ++i) long_error += "错";
  EXPECT_EQ(*comment_failure(CommentOp::Send, long_error).status,
            "发表评论失败: " + first_code_points(long_error, 50) + "...");
}

TEST(EmotePanel, FlattensInPackageOrderWithTheAnimatedFlag) {
  Json panel = sample_json("api.bilibili.com/x/emote/user/panel/web.json")["data"];
  // The sample is altered to cover both sides of the flag: type 3 marks an animated emote, and one
  // with its type erased must count as still.
  panel["packages"][1]["emote"][0]["type"] = 3;
  panel["packages"][0]["emote"][1].erase("type");
  auto entries = flatten_emotes(panel);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0].text, "[视频卫星]");
  EXPECT_FALSE(entries[1].animated);
  // The first package fills entries 0 to 4, so index 5 is the first emote of the second package,
  // the one given type 3 above.
  EXPECT_EQ(entries[5].text, "[热词系列_知识增加]");
  EXPECT_TRUE(entries[5].animated);
  EXPECT_TRUE(flatten_emotes(Json::object()).empty());
  // A package without a list of emotes adds nothing and is no error.
  EXPECT_TRUE(flatten_emotes({{"packages", {{{"text", "x"}}}}}).empty());
}

TEST(ProfileText, FirstTextLines) {
  // Expected entries must match whole lines, while absent ones must not occur anywhere in the
  // text. A next_exp of 0 means the top level, and percentages drop the fraction, so 1 of 3 is
  // 33%. The VIP status is looked at before the type. Role 0 removes the certification line, but a
  // record with no official part keeps it with an empty value.
  struct Case {
    Json info;
    std::vector<std::string> expected_lines;  // each must be present
    std::vector<std::string> absent;
  } cases[] = {
      {{{"level_info", {{"current_level", 6}, {"current_exp", 100}, {"next_exp", 0}}}},
       {"升级所需经验: 已满级", "昵称: 未知", "UID: 未知", "签名: 这个人很懒，什么都没有留下"},
       {}},
      {{{"level_info", {{"current_exp", 150}, {"next_exp", 200}}}}, {"升级所需经验: 150/200 (75%)"}, {}},
      {{{"level_info", {{"current_exp", 1}, {"next_exp", 3}}}}, {"升级所需经验: 1/3 (33%)"}, {}},
      {{{"vipStatus", 1}, {"vipType", 2}}, {"会员状态: 年度大会员"}, {}},
      {{{"vipStatus", 1}, {"vipType", 1}}, {"会员状态: 大会员"}, {}},
      {{{"vipStatus", 0}, {"vipType", 2}}, {"会员状态: 普通用户"}, {}},
      {{{"sex", "其他"}}, {"性别: 保密"}, {}},
      {{{"sex", "女"}}, {"性别: 女"}, {}},
      {{{"official", {{"role", 0}, {"title", "t"}}}}, {}, {"认证信息"}},
      {{{"official", {{"role", 1}, {"title", "知名UP主"}, {"desc", ""}}}}, {"认证信息: 知名UP主"}, {" - "}},
      {{{"official", {{"role", 2}, {"title", "t"}, {"desc", "d"}}}}, {"认证信息: t - d"}, {}},
      {Json::object(), {"认证信息: ", "关注数: 加载中...", "粉丝数: 加载中...", "投稿视频: 0", "硬币: 0"}, {}},
      {{{"money", 12.5}, {"uname", "名"}, {"mid", 2}}, {"硬币: 12.5", "昵称: 名", "UID: 2"}, {}},
  };
  for (const auto& c : cases) {
    std::string text = format_user_info(c.info);
    // Newlines around the text let the first and last lines be found like the others, and keep
    // "UID: 2" from matching a longer number.
    std::string lines = "\n" + text + "\n";
    for (const auto& l : c.expected_lines) EXPECT_NE(lines.find("\n" + l + "\n"), std::string::npos) << l << "\n" << text;
    for (const auto& l : c.absent) EXPECT_EQ(text.find(l), std::string::npos) << l;
  }
  // The three lines take 39 bytes, so they fit in the 50 that are cut off, and finding them at 0
  // fixes their order at the top.
  EXPECT_EQ(format_user_info(Json::object()).substr(0, 50).find("昵称: 未知\nUID: 未知\n等级: Lv0\n"), 0u);
}

// This is the text once the counts have arrived, in place of the loading notes of the first one. A
// count that could not be fetched says so for followings and followers, but the number of videos
// falls back to 0.
TEST(ProfileText, CompletedTextCountsAndDisplayItems) {
  Json info = {{"live_room", {{"liveStatus", 1}, {"roomid", 0}}},
               {"pendant", {{"pid", 5}, {"name", "挂件"}}},
               {"nameplate", {{"nid", 3}, {"name", "勋章"}, {"level", "稀有"}}},
               {"fans_badge", true}};
  std::string text = completed_user_info(info, {std::nullopt, std::nullopt, std::nullopt});
  EXPECT_NE(text.find("关注数: 获取失败\n粉丝数: 获取失败\n投稿视频: 0"), std::string::npos);
  // A room id of 0 means there is no room, so no live line appears even though the live status is
  // 1.
  EXPECT_EQ(text.find("直播"), std::string::npos);
  EXPECT_NE(text.find("\n\n拥有粉丝勋章\n\n当前佩戴挂件: 挂件\n粉丝勋章: 勋章 (等级稀有)"), std::string::npos);
  Json live = {{"live_room", {{"liveStatus", 0}, {"roomid", 99}}}};
  std::string t2 = completed_user_info(live, {7, 8, 9});
  EXPECT_NE(t2.find("关注数: 7\n粉丝数: 8\n投稿视频: 9\n\n直播状态: 未开播\n直播间ID: 99"), std::string::npos);
  // The due date is in milliseconds and is divided by 1000 before formatting: 1700000000000
  // becomes 1700000000 seconds.
  Json vip = {{"vip", {{"status", 1}, {"due_date", 1700000000000LL}}}};
  EXPECT_NE(completed_user_info(vip, {}).find("大会员到期时间: " + local_time(1700000000, "%Y-%m-%d")),
            std::string::npos);
  EXPECT_EQ(follow_button_label(6), "取消关注");
  EXPECT_EQ(follow_button_label(2), "取消关注");
  EXPECT_EQ(follow_button_label(1), "关注UP主");
  // An unknown relation is offered as not yet followed.
  EXPECT_EQ(follow_button_label(std::nullopt), "关注UP主");
  // The flag is false in both calls, so the text decides the mark: a reward already claimed today
  // counts as done, a failed claim does not.
  EXPECT_EQ(vip_claim_line(false, "今日已领取经验"), "✓ 今日已领取经验");
  EXPECT_EQ(vip_claim_line(false, "B币券领取失败: x"), "✗ B币券领取失败: x");
}

// The content stays a string that may itself hold JSON, as in the message records, so the rules
// under test have to parse it a second time.
Json text_msg(const std::string& content) { return {{"msg_type", 1}, {"content", content}}; }

// Content is parsed if it can be, and shown as it stands when that yields no text. A list joins
// the text of its objects and skips everything else, a JSON string loses its quotes, and an object
// with empty content is shown as its raw JSON. Three hundred nested brackets hold no text either
// and come back unchanged.
TEST(MessageText, TextMessageRule) {
  struct Case {
    std::string content;
    std::string text;
  } cases[] = {
      {R"({"content":"[口罩]"})", "[口罩]"},
      {R"([{"text":"a"},3,{"text":"b"},{"x":1}])", "ab"},
      {"not json", "not json"},
      {R"({"content":""})", R"({"content":""})"},
      {"42", "42"},
      {R"("s")", "s"},
      {"", ""},
      {std::string(300, '[') + std::string(300, ']'), std::string(300, '[') + std::string(300, ']')},
  };
  for (const auto& c : cases) EXPECT_EQ(text_message_text(c.content), c.text) << c.content;
}

TEST(MessageText, KindTable) {
  auto shown = [](Json m) { return message_shown_text(m); };
  // An empty optional means that the message gets no line at all, as with type 5. The status is
  // looked at before the kind, so a recalled message never shows its content. Titles and texts are
  // trimmed, and a blank one counts as missing: the kind's label then stands alone, or for some
  // kinds the raw content is used. Type 10 joins its non-empty parts with " - ".
  struct Case {
    Json msg;
    std::optional<std::string> text;
  } cases[] = {
      {{{"msg_type", 5}, {"content", "{}"}}, std::nullopt},
      {{{"msg_type", 1}, {"msg_status", 1}, {"content", "{}"}}, "[消息已撤回]"},
      {{{"msg_type", 1}, {"msg_status", 2}}, "[消息已被系统撤回]"},
      {{{"msg_type", 2}, {"msg_status", 50}}, "[图片已失效]"},
      {text_msg(R"({"content":"hi"})"), "hi"},
      {{{"msg_type", 2}, {"content", R"({"url":"https://i0.hdslb.com/a.png"})"}}, "[图片]"},
      {{{"msg_type", 7}, {"content", R"({"title":"直播间","biz_type":8})"}}, "[分享直播] 直播间"},
      {{{"msg_type", 7}, {"content", R"({"title":"v","biz_type":1})"}}, "[分享视频] v"},
      {{{"msg_type", 7}, {"content", R"({"title":"z","biz_type":3})"}}, "[分享] z"},
      {{{"msg_type", 7}, {"content", R"([{"title":"x"}])"}}, "[分享]"},
      {{{"msg_type", 9}, {"content", R"({"title":" ","x":1})"}}, "[小程序]"},
      {{{"msg_type", 9}, {"content", "raw"}}, "raw"},
      {{{"msg_type", 9}, {"content", ""}}, "[小程序]"},
      {{{"msg_type", 10}, {"content", R"({"title":"流量","text":" 奖励 ","jump_text":""})"}}, "流量 - 奖励"},
      {{{"msg_type", 13}, {"content", R"({"x":1})"}}, R"({"x":1})"},
      {{{"msg_type", 13}, {"content", ""}}, "[图文卡片]"},
      {{{"msg_type", 11}, {"content", R"({"title":"t"})"}}, "[视频推送] t"},
      {{{"msg_type", 14}, {"content", ""}}, "[其他分享]"},
      {{{"msg_type", 302}, {"content", ""}}, "[应援团消息]"},
      {{{"msg_type", 42}, {"content", ""}}, "[未知消息类型:42]"},
      {{{"msg_type", 42}, {"content", R"({"title":"t","text":"x"})"}}, "t"},
      {{{"content", ""}}, "[未知消息类型:0]"},
  };
  // The whole message is printed on failure, as the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(shown(c.msg), c.text) << c.msg.dump();
}

TEST(MessageText, CopyTexts) {
  std::string url;
  // For a picture the link goes out through the pointer and the returned text is empty, which
  // tells the caller that there is a picture to copy and no text.
  EXPECT_EQ(message_copy_text({{"msg_type", 2}, {"content", R"({"url":"https://x/a.png"})"}}, &url), "");
  EXPECT_EQ(url, "https://x/a.png");
  EXPECT_EQ(message_copy_text({{"msg_type", 2}, {"content", "bad"}}, &url), "[图片]");
  // The link from the call before must be cleared, or a broken picture would be taken for the
  // previous one. The calls below pass no pointer, so it is optional.
  EXPECT_EQ(url, "");
  EXPECT_EQ(message_copy_text({{"msg_type", 7}, {"content", R"({"title":"t","jump_uri":"u"})"}}), "t\nu");
  EXPECT_EQ(message_copy_text({{"msg_type", 7}, {"content", "[]"}}), "[分享]");
  EXPECT_EQ(message_copy_text({{"msg_type", 1}, {"msg_status", 1}}), "[消息已撤回]");
  EXPECT_EQ(message_copy_text({{"msg_type", 10}}), "[消息类型:10]");
}

TEST(Conversation, LinesSortedByTimeWithStableTies) {
  std::vector<Json> msgs = {
      {{"sender_uid", 2}, {"msg_type", 1}, {"content", R"({"content":"b"})"}, {"timestamp", 200}},
      {{"sender_uid", 1}, {"msg_type", 1}, {"content", R"({"content":"a1"})"}, {"timestamp", 100}},
      {{"sender_uid", 2}, {"msg_type", 5}, {"content", "{}"}, {"timestamp", 150}},
      {{"sender_uid", 2}, {"msg_type", 1}, {"content", R"({"content":"a2"})"}, {"timestamp", 100}},
      {{"sender_uid", 2}, {"msg_type", 1}, {"content", R"({"content":"z"})"}},
  };
  // Of the five messages the one of type 5 has no line, and the other four give a heading and a
  // text each. The message without a time counts as the oldest, and the two at 100 keep their
  // order of arrival.
  auto out = conversation_lines(msgs, 1, "我", "他");
  ASSERT_EQ(out.lines.size(), 8u);
  EXPECT_EQ(out.lines[0], "他 ");
  EXPECT_EQ(out.lines[1], "    z");
  EXPECT_EQ(out.lines[2], "我 " + local_time(100, "%m-%d %H:%M"));
  EXPECT_EQ(out.lines[3], "    a1");
  EXPECT_EQ(out.lines[5], "    a2");
  EXPECT_EQ(out.lines[7], "    b");
  // Each line points to its message's place in the input, not in the sorted order, so a selected
  // line leads back to the right record. Index 2 is absent because that message was left out.
  EXPECT_EQ(out.line_message, (std::vector<std::size_t>{4, 4, 1, 1, 3, 3, 0, 0}));
  // A text line is told with its sender and time, without the indent; a
  // message without a time has its sender alone before it.
  ASSERT_EQ(out.spoken.size(), 8u);
  EXPECT_EQ(out.spoken[0], "他 ");
  EXPECT_EQ(out.spoken[1], "他 z");
  EXPECT_EQ(out.spoken[2], out.lines[2]);
  EXPECT_EQ(out.spoken[3], "我 " + local_time(100, "%m-%d %H:%M") + " a1");
  EXPECT_EQ(out.spoken[7], "他 " + local_time(200, "%m-%d %H:%M") + " b");
}

TEST(Conversation, RecallWindowIsOneHundredTwentySeconds) {
  Json own = {{"sender_uid", 1}, {"msg_status", 0}, {"timestamp", 1000}};
  // The limit is inclusive: 1120 - 1000 is exactly 120 seconds and still allowed, one second more
  // is not. The message must also be the user's own and not yet recalled.
  EXPECT_TRUE(can_recall(own, 1, 1120));
  EXPECT_FALSE(can_recall(own, 1, 1121));
  EXPECT_FALSE(can_recall(own, 2, 1000));
  Json recalled = own;
  recalled["msg_status"] = 1;
  EXPECT_FALSE(can_recall(recalled, 1, 1000));
}

// The sequence number doubles as the timestamp, so both orders agree in the poll tests.
Json m(std::int64_t seq, std::int64_t sender, int status = 0) {
  return {{"msg_seqno", seq}, {"sender_uid", sender}, {"msg_status", status}, {"msg_type", 1},
          {"content", R"({"content":"x"})"}, {"timestamp", seq}};
}

TEST(ConversationPoll, ChangesSoundsAndMerge) {
  // User 1 is the account and 9 the talker. The set repeats the numbers of the held messages, and
  // a poll tells new ones from old by it.
  HeldMessages held{{m(1, 9), m(2, 1)}, {1, 2}};
  // Two new messages from the talker: one sound's worth.
  auto two = apply_poll(held, {m(1, 9), m(2, 1), m(3, 9), m(4, 9)}, 1);
  EXPECT_TRUE(two.changed);
  EXPECT_EQ(two.received, 2);
  EXPECT_EQ(two.held.messages.size(), 4u);
  EXPECT_EQ(two.held.known_seqnos.count(4), 1u);
  // Only the user's own new message: a change without a sound.
  auto own = apply_poll(held, {m(2, 1), m(3, 1)}, 1);
  EXPECT_TRUE(own.changed);
  EXPECT_EQ(own.received, 0);
  // A status change alone.
  auto status = apply_poll(held, {m(1, 9), m(2, 1, 1)}, 1);
  EXPECT_TRUE(status.changed);
  EXPECT_EQ(status.received, 0);
  EXPECT_EQ(service::int_at(status.held.messages[1], "msg_status"), 1);
  // Nothing new.
  auto same = apply_poll(held, {m(1, 9), m(2, 1)}, 1);
  EXPECT_FALSE(same.changed);
  // Older messages loaded with "加载更多" survive a poll.
  HeldMessages more{{m(10, 9), m(11, 9), m(20, 9), m(21, 1)}, {10, 11, 20, 21}};
  // The batch overlaps the held list at 20 and 21. Messages 10 and 11 are older than the batch and
  // stay, 22 is added, and the result has five in ascending order.
  auto merged = apply_poll(more, {m(20, 9), m(21, 1), m(22, 9)}, 1);
  EXPECT_TRUE(merged.changed);
  ASSERT_EQ(merged.held.messages.size(), 5u);
  EXPECT_EQ(message_seqno(merged.held.messages[0]), 10);
  EXPECT_EQ(message_seqno(merged.held.messages[4]), 22);
  // An empty batch keeps what is held.
  EXPECT_EQ(apply_poll(held, {}, 1).held.messages.size(), 2u);
  // Sequence numbers past 2^53 stay exact.
  EXPECT_EQ(message_seqno({{"msg_seqno", 9007199254740993LL}}), 9007199254740993LL);
  // The shorter key is read when the usual one is absent.
  EXPECT_EQ(message_seqno({{"seqno", 5}}), 5);
}

TEST(Sessions, PreviewsRowsAndCards) {
  // Previews follow rules of their own. A message of type 5 has a text here, though the
  // conversation leaves it out, and a share gets the same label whatever it shares.
  auto preview = [](Json last) { return session_preview(last); };
  EXPECT_EQ(preview({{"msg_type", 1}, {"content", R"([{"text":"你"},{"text":"好"}])"}}), "你好");
  EXPECT_EQ(preview({{"msg_type", 1}, {"content", "plain"}}), "plain");
  EXPECT_EQ(preview({{"msg_type", 7}, {"content", R"({"title":"视频"})"}}), "[分享] 视频");
  EXPECT_EQ(preview({{"msg_type", 7}, {"content", R"({"title":""})"}}), "[分享]");
  EXPECT_EQ(preview({{"msg_type", 5}}), "[消息已撤回]");
  EXPECT_EQ(preview({{"msg_type", 6}}), "[分享]");
  EXPECT_EQ(preview({{"msg_type", 10}, {"content", R"({"title":"通知","desc":" d "})"}}), "通知 - d");
  EXPECT_EQ(preview({{"msg_type", 10}, {"content", "[1]"}}), "[1]");
  EXPECT_EQ(preview(Json::object()), "");

  Json list_reply = sample_json("api.vc.bilibili.com/account/v1/user/cards.json")["data"];
  // The reply may be a list of cards or an object keyed by id. A list is turned into such an
  // object with the uid as a text key, entries without a uid are dropped, and anything else gives
  // an empty object.
  Json cards = card_mapping(list_reply);
  EXPECT_EQ(partner_name(cards, 3), "囧囧倉");
  Json mapping = {{"7", {{"name", "七"}}}};
  EXPECT_EQ(card_mapping(mapping), mapping);
  EXPECT_EQ(card_mapping(Json::array({{{"uid", 8}, {"name", "八"}}, {{"name", "none"}}, 5})),
            Json({{"8", {{"uid", 8}, {"name", "八"}}}}));
  EXPECT_EQ(card_mapping("x"), Json::object());

  Json session = {{"talker_id", 3}, {"unread_count", 3}, {"last_msg", {{"msg_type", 2}}}};
  // The unread part appears only with a count; the second session has none and shows just name and
  // preview. Its talker has no card, so the name is made from the id.
  EXPECT_EQ(session_row(session, cards), "囧囧倉; 未读3条: [图片]");
  Json read = {{"talker_id", 844424930131966LL}, {"last_msg", {{"msg_type", 1}, {"content", R"({"content":"hi"})"}}}};
  EXPECT_EQ(session_row(read, cards), "用户844424930131966: hi");
}

TEST(Notifier, PreviewAndTheAtomicMark) {
  EXPECT_EQ(notice_preview({{"msg_type", 1}, {"content", R"({"content":"在吗"})"}}), "在吗");
  EXPECT_EQ(notice_preview({{"msg_type", 2}}), "[图片]");
  // A share without readable content gets the general notice, since there is no title to show.
  EXPECT_EQ(notice_preview({{"msg_type", 7}}), "[新消息]");
  SessionMark mark;
  // Raising succeeds only for a value above the current one. The same stamp again or an older one
  // returns false and leaves the mark as it was, so one message is announced once.
  EXPECT_TRUE(mark.raise(1712305278098351LL));
  EXPECT_FALSE(mark.raise(1712305278098351LL));
  EXPECT_FALSE(mark.raise(5));
  EXPECT_EQ(mark.value(), 1712305278098351LL);
  // Many workers raising at once: each time stamp is taken by one of them.
  SessionMark shared;
  // Atomic because all eight threads add to it.
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Every thread offers the same 1000 stamps. As a success needs a strictly higher value, all
      // threads together succeed at most 1000 times, and fewer when one thread runs ahead and the
      // others' lower stamps come too late.
      for (int ts = 1; ts <= 1000; ++ts)
        if (shared.raise(ts)) ++taken;
    });
  // The threads use the mark and the counter by reference, so they must end before either is read
  // or goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.value(), 1000);
  EXPECT_LE(taken.load(), 1000);
  EXPECT_GE(taken.load(), 1);
}

}  // namespace
}  // namespace vorlent::social
