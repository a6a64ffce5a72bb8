// The player's danmaku and interactive rules without a window: the end of a
// node, the arming polls, the node's options, the send prompt, live messages
// and their bounded list, list rows, jump targets and the AI summary.
#include <gtest/gtest.h>

#include "playback/interactive_walk.h"
#include "playback/player_danmaku.h"
#include "service/ai_conclusion_models.h"
#include "support/fake_service.h"

using namespace vorlent::playback;
using Json = nlohmann::json;
using K = NodeEndDecision::Kind;

TEST(InteractiveWalkRules, EndOfNodeDecisionTable) {
  // The input holds, in order, whether the options were already offered, whether the node is still
  // the same, the position and length in ms, and the seconds really played. The wait runs from the
  // time played to 95 % of the length: 95 - 78 = 17 s and 95 - 50 = 45 s. Position 80 s after only
  // 30 s of playing counts as skipped ahead, so the options come now.
  struct Case {
    const char* name;
    NodeEndInput in;
    K kind;
    double wait;
  } cases[] = {
      {"at 95 %", {false, true, 95000, 100000, 10.0}, K::Now, 0},
      {"past 95 %", {false, true, 99000, 100000, 1.0}, K::Now, 0},
      {"80 %, skipped ahead", {false, true, 80000, 100000, 30.0}, K::Now, 0},
      {"80 %, 2 s ahead is not enough", {false, true, 80000, 100000, 78.0}, K::Wait, 17.0},
      {"half really played", {false, true, 50000, 100000, 50.0}, K::Wait, 45.0},
      {"length 0", {false, true, 1000, 0, 1.0}, K::Now, 0},
      {"position unknown", {false, true, -1, 100000, 1.0}, K::Now, 0},
      {"no start time", {false, true, 10000, 100000, std::nullopt}, K::Now, 0},
      {"already offered", {true, true, 99000, 100000, 1.0}, K::Nothing, 0},
      {"another node since", {false, false, 99000, 100000, 1.0}, K::Nothing, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decide_node_end(c.in);
    EXPECT_EQ(d.kind, c.kind);
    // Only a Wait carries a time that matters; the small tolerance allows for rounding in the 95 %
    // product.
    if (c.kind == K::Wait) {
      EXPECT_NEAR(d.wait_s, c.wait, 1e-9);
    }
  }
}

TEST(InteractiveWalkRules, ArmingPollsAndTheSingleOptionDelay) {
  // With the first argument false even poll 20 goes on polling, although an opening stream is
  // given up at poll 8.
  EXPECT_EQ(decide_arm_poll(false, MediaState::NothingSpecial, false, 20), ArmPoll::KeepPolling);
  EXPECT_EQ(decide_arm_poll(true, MediaState::Error, false, 1), ArmPoll::OfferNow);
  EXPECT_EQ(decide_arm_poll(true, MediaState::Ended, true, 1), ArmPoll::OfferNow)
      << "a refused stream ends after its error";
  // The boundary for a stream that stays in Opening: poll 7 still attaches, poll 8 offers the
  // options at once.
  EXPECT_EQ(decide_arm_poll(true, MediaState::Opening, false, 7), ArmPoll::Attach);
  EXPECT_EQ(decide_arm_poll(true, MediaState::Opening, false, 8), ArmPoll::OfferNow);
  EXPECT_EQ(decide_arm_poll(true, MediaState::Playing, false, 3), ArmPoll::Attach);

  EXPECT_EQ(single_choice_delay_ms(std::nullopt), 0);
  // A lone option waits until ten seconds have been played: 10 - 3 = 7 s. At 12 s that has passed,
  // and with no time known there is no delay.
  EXPECT_EQ(single_choice_delay_ms(3.0), 7000);
  EXPECT_EQ(single_choice_delay_ms(12.0), 0);
}

TEST(InteractiveWalkRules, OptionsAreReadLenientlyInOrder) {
  // The bare 42 is not an object and is dropped, so four elements give three choices, in their old
  // order. An id that is no number becomes 0 and a missing option text gets a default.
  Json record = {{"choices",
                  {{{"id", 7}, {"option", "左"}, {"cid", 11}, {"is_default", 1}},
                   {{"id", "x"}, {"cid", 12}},
                   42,
                   {{"id", 9223372036854775807LL}, {"option", ""}, {"cid", 13}}}},
                 {"start_time_r", -1}};
  auto c = read_interactive_choices(record);
  ASSERT_EQ(c.choices.size(), 3u);
  EXPECT_EQ(c.choices[0].option, "左");
  EXPECT_TRUE(c.choices[0].is_default);
  EXPECT_EQ(c.choices[1].id, 0);
  EXPECT_EQ(c.choices[1].option, "选项");
  // This is the largest signed 64-bit value; a detour through double would change it.
  EXPECT_EQ(c.choices[2].id, 9223372036854775807LL) << "64-bit ids";
  // A start_time_r of -1 means that the options do not wait for the end of the node.
  EXPECT_TRUE(c.offered_at_once());
  // A record that is not an object gives an empty result instead of an exception.
  EXPECT_TRUE(read_interactive_choices(Json::array()).choices.empty());
  EXPECT_EQ(choice_path({}), "");
  EXPECT_EQ(choice_path({101, 202}), "101,202");
}

TEST(PlayerDanmakuRules, SendPromptAndJumps) {
  // 65000 ms is 65 s, shown as 01:05. A live stream has no progress to show, so its prompt leaves
  // that line out.
  EXPECT_EQ(danmaku_send_prompt(false, 65000), "当前进度: 01:05\n请输入弹幕内容:");
  EXPECT_EQ(danmaku_send_prompt(true, 65000), "请输入弹幕内容:");
  // Length 0 means unknown, so there is no upper bound; with a length of 100000 ms the same jump
  // stops there.
  EXPECT_EQ(jump_target_ms(125.7, 0), 125700);
  EXPECT_EQ(jump_target_ms(125.7, 100000), 100000) << "kept inside the media";
  EXPECT_EQ(jump_target_ms(-3, 100000), 0);
  // NaN fails every comparison, so bounds alone would not catch it, and converting it to an
  // integer is undefined.
  EXPECT_EQ(jump_target_ms(std::nan(""), 100000), 0);
  // The product is far beyond 64 bits and has to be bounded before the conversion.
  EXPECT_EQ(jump_target_ms(1e300, 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(jump_target_ms(5e6, 0), 5000000000LL) << "beyond 32 bits";
  EXPECT_EQ(danmaku_time_text(125.7), "02:05");
  EXPECT_EQ(danmaku_time_text(3605), "60:05");
  EXPECT_EQ(danmaku_time_text(-1), "00:00");
  auto rows = danmaku_list_rows({{1.5, "一"}, {3605, "二"}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].time, "60:05");
  // The index is the row's place in the list that was passed in.
  EXPECT_EQ(rows[1].index, 1u);
}

TEST(PlayerDanmakuRules, LiveMessageTable) {
  // Text and sender are optional because a message may lack either; a missing or empty sender is
  // listed under the same placeholder name.
  auto danmaku = [](std::optional<std::string> text, std::optional<std::string> user) {
    LiveMessageValues v;
    v.kind = LiveMessageKind::Danmaku;
    v.text = std::move(text);
    v.user = std::move(user);
    return v;
  };
  LiveMessageValues gift1;
  gift1.kind = LiveMessageKind::Gift;
  gift1.has_gift = true;
  gift1.gift_user = "小明";
  gift1.gift_name = "辣条";
  gift1.gift_num = 1;
  LiveMessageValues gift3 = gift1;
  gift3.gift_num = 3;
  // The names and the number are still filled in, so the flag alone keeps the gift from being
  // spoken.
  LiveMessageValues no_gift = gift1;
  no_gift.has_gift = false;
  LiveMessageValues sc;
  sc.kind = LiveMessageKind::SuperChat;
  sc.has_super_chat = true;
  sc.super_chat_user = "阿红";
  sc.super_chat_message = "加油";
  LiveMessageValues other;

  // Danmaku with text is listed whatever the two flags say and is spoken only when reading is on
  // and speech is available. Gifts and super chats are spoken but not listed, and the number of
  // gifts is said for three but not for one.
  struct Case {
    const char* name;
    LiveMessageValues in;
    bool reading, speech;
    std::optional<LiveDanmakuEntry> entry;
    std::optional<std::string> spoken;
  } cases[] = {
      {"danmaku read", danmaku("你好", "用户"), true, true, LiveDanmakuEntry{"12:00:01", "用户", "你好"}, "你好"},
      {"no sender", danmaku("你好", std::nullopt), true, true, LiveDanmakuEntry{"12:00:01", "匿名", "你好"}, "你好"},
      {"empty sender", danmaku("你好", ""), false, true, LiveDanmakuEntry{"12:00:01", "匿名", "你好"}, std::nullopt},
      {"reading off lists only", danmaku("你好", "用户"), false, true, LiveDanmakuEntry{"12:00:01", "用户", "你好"}, std::nullopt},
      {"no speech lists only", danmaku("你好", "用户"), true, false, LiveDanmakuEntry{"12:00:01", "用户", "你好"}, std::nullopt},
      {"empty text", danmaku("", "用户"), true, true, std::nullopt, std::nullopt},
      {"gift of one", gift1, true, true, std::nullopt, "小明送出辣条"},
      {"gift of three", gift3, true, true, std::nullopt, "小明送出辣条乘以3"},
      {"gift reading off", gift3, false, true, std::nullopt, std::nullopt},
      {"gift without information", no_gift, true, true, std::nullopt, std::nullopt},
      {"super chat", sc, true, true, std::nullopt, "醒目留言，阿红说，加油"},
      {"other kind", other, true, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The time text is passed in, so whole entries can be compared without a clock.
    auto out = handle_live_message(c.in, c.reading, c.speech, "12:00:01");
    EXPECT_EQ(out.entry, c.entry);
    EXPECT_EQ(out.speech, c.spoken);
  }
  EXPECT_EQ(live_count(Json(3)), 3);
  EXPECT_EQ(live_count(Json("12")), 12);
  // Only a plain whole number in a string is read; other text counts as 0 and does not throw.
  EXPECT_EQ(live_count(Json("1e9")), 0);
  EXPECT_EQ(live_count(Json(nullptr)), 0);
}

TEST(PlayerDanmakuRules, TheLiveListKeepsTheNewest500) {
  LiveDanmakuList list;
  for (int i = 1; i <= 501; ++i) list.add({"00:00:00", "u", std::to_string(i)});
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.entries().front().text, "2") << "the 501st drops the first";
  EXPECT_EQ(list.entries().back().text, "501");
  // Once the list is full its size no longer shows a change, so the window has to go by the
  // revision.
  auto before = list.revision();
  list.add({"00:00:00", "u", "502"});
  EXPECT_EQ(list.size(), 500u);
  EXPECT_GT(list.revision(), before) << "a full list still tells the window";
}

TEST(PlayerDanmakuRules, TheLiveListWindowCatchesUpWithoutRefilling) {
  // The rows to insert are the difference of the revisions, and the rows to drop are what would
  // then be too many. From 498 shown rows, 503 - 498 = 5 go in, and 498 + 5 - 500 = 3 go out. From
  // revision 10 to 511 there are 501 new rows, more than the list keeps, so the window is filled
  // anew.
  struct Case {
    std::uint64_t shown_revision;
    std::size_t shown_rows;
    std::uint64_t revision;
    std::size_t size;
    LiveListUpdate want;
  };
  const Case cases[] = {
      {3, 3, 5, 5, {false, 2, 0}},        // two more, the list not full
      {500, 500, 503, 500, {false, 3, 3}},  // a full list: three in, three out
      {498, 498, 503, 500, {false, 5, 3}},  // filling up past the limit
      {0, 0, 500, 500, {false, 500, 0}},  // the first fill of an empty window
      {10, 10, 511, 500, {true, 0, 0}},   // more came than the list holds
      {7, 7, 5, 5, {true, 0, 0}},         // the revision went back
      {3, 2, 5, 5, {true, 0, 0}},         // rows missing: cannot be matched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shown_revision << "/" << c.shown_rows << " -> "
                                      << c.revision << "/" << c.size);
    const LiveListUpdate got = plan_live_list_update(c.shown_revision, c.shown_rows, c.revision, c.size);
    EXPECT_EQ(got.refill, c.want.refill);
    EXPECT_EQ(got.insert, c.want.insert);
    EXPECT_EQ(got.drop, c.want.drop);
  }
}

TEST(PlayerDanmakuRules, AiSummaryFromTheSample) {
  Json payload = vorlent::testing::sample_json("api.bilibili.com/x/web-interface/view/conclusion/get.json")["data"];
  // The votes and the first timestamp are set here, so the expected texts do not depend on the
  // sample's own numbers.
  payload["like_num"] = 12;
  payload["dislike_num"] = 3;
  payload["model_result"]["outline"][0]["timestamp"] = 95;
  Json reply = {{"status", true}, {"data", payload}};
  EXPECT_EQ(decide_ai_summary(reply).kind, AiSummaryOutcome::Kind::Dialog);
  auto view = ai_summary_view(vorlent::service::AiConclusionData(payload));
  ASSERT_EQ(view.outline.size(), 2u);
  EXPECT_EQ(view.outline[0].time, "01:35");
  EXPECT_EQ(view.outline[0].timestamp, 95);
  // The points of one outline section are joined into a single line with bars between them.
  EXPECT_EQ(view.outline[0].content,
            "网友评论有错别字，勉强能看懂，但难受。 | 重来一次，明辨是非。 | 粉墨登场是贬义词，形容坏人打扮好老登场。");
  EXPECT_EQ(view.votes_label(), "👍 12   👎 3");

  // An empty summary beside an outline gets a placeholder text; only when both are empty does the
  // reply turn into a plain notice.
  Json outline_only = payload;
  outline_only["model_result"]["summary"] = "";
  EXPECT_EQ(ai_summary_view(vorlent::service::AiConclusionData(outline_only)).summary, "暂无文字总结");
  Json nothing = payload;
  nothing["model_result"]["summary"] = "";
  nothing["model_result"]["outline"] = Json::array();
  auto empty = decide_ai_summary({{"status", true}, {"data", nothing}});
  EXPECT_EQ(empty.kind, AiSummaryOutcome::Kind::Info);
  EXPECT_EQ(empty.text, "该视频暂无AI总结内容");

  // A message in the reply is shown as it is. Without one the text depends on `handling`, and a
  // reply that is not an object is treated like a plain refusal.
  struct Case {
    Json reply;
    const char* text;
  } cases[] = {
      {{{"status", false}, {"handling", true}, {"msg", "稍等"}}, "稍等"},
      {{{"status", false}, {"handling", true}}, "AI处理中，请稍后再试"},
      {{{"status", false}, {"handling", false}, {"msg", "不支持"}}, "不支持"},
      {{{"status", false}}, "当前视频暂不支持AI视频总结"},
      {Json::array(), "当前视频暂不支持AI视频总结"},
  };
  for (const auto& c : cases) {
    auto out = decide_ai_summary(c.reply);
    EXPECT_EQ(out.kind, AiSummaryOutcome::Kind::Info);
    EXPECT_EQ(out.text, c.text);
  }
}
