/*
 * Checks how the JSON text of one live event is read as a LiveDanmakuMessage. Text enters through
 * from_json_text, which gives no value for malformed input; the result then answers by kind, and
 * getters for another kind give null, no value or the default colour. For chat messages the
 * getters read fixed positions in the info array, while gifts and super chats are read from named
 * members. data() gives the whole object, or just cmd when the body is nested too deep.
 */
#include <gtest/gtest.h>

#include "live/live_danmaku_message.h"
#include "live/live_danmaku_protocol.h"
#include "support/fake_service.h"

namespace vorlent::live {
namespace {

// A failed parse is recorded but does not stop the test: the default message returned instead lets
// the caller's getters run without dereferencing an empty optional.
LiveDanmakuMessage parsed(const std::string& json) {
  auto m = LiveDanmakuMessage::from_json_text(json);
  EXPECT_TRUE(m.has_value()) << json;
  return m ? *m : LiveDanmakuMessage();
}

LiveDanmakuMessage sample(const std::string& name) {
  return parsed(testing::sample_text("broadcastlv.chat.bilibili.com/sub/" + name));
}

TEST(LiveDanmakuMessage, DanmakuSample) {
  auto m = sample("DANMU_MSG.json");
  EXPECT_TRUE(m.is_danmaku());
  EXPECT_FALSE(m.is_gift() || m.is_super_chat() || m.is_interact());
  // The text is info[1], the sender's name info[2][1], the sender's id info[2][0] and the colour
  // info[0][3].
  EXPECT_EQ(m.get_danmaku_text(), "白花300块[热]");
  EXPECT_EQ(m.get_danmaku_user(), "tim1997");
  EXPECT_EQ(m.get_danmaku_uid(), 6088969);
  EXPECT_EQ(m.get_danmaku_color(), 9920249);
  // For a message of another kind the result is null itself, not an object with null members.
  EXPECT_TRUE(m.get_gift_info().is_null());
  EXPECT_TRUE(m.get_super_chat_info().is_null());
  // The whole object, built on first use; the sample keeps its 18 elements.
  EXPECT_EQ(m.data()["info"].size(), 18u);
  EXPECT_EQ(m.data()["cmd"], "DANMU_MSG");
  EXPECT_GT(m.timestamp(), 1.7e9);
}

TEST(LiveDanmakuMessage, GiftSampleReadsInsideData) {
  auto m = sample("SEND_GIFT.json");
  EXPECT_TRUE(m.is_gift());
  EXPECT_EQ(m.get_gift_info(), (Json{{"gift_name", "小花花"},
                                     {"gift_num", 1},
                                     {"user_name", "12138额83121"},
                                     {"uid", 510149209},
                                     {"price", 100},
                                     {"total_coin", 100}}));
  EXPECT_TRUE(m.get_super_chat_info().is_null());
  EXPECT_FALSE(m.get_danmaku_text().has_value());
}

TEST(LiveDanmakuMessage, SuperChatSampleReadsInsideData) {
  auto m = sample("SUPER_CHAT_MESSAGE.json");
  EXPECT_TRUE(m.is_super_chat());
  EXPECT_EQ(m.get_super_chat_info(), (Json{{"message", "猪播完美预测自己第一个死，这就是鹅鸭杀高玩吗"},
                                           {"price", 30},
                                           {"user_name", "界原虚"},
                                           {"uid", 294094150},
                                           {"background_color", "#EDF5FF"}}));
  EXPECT_TRUE(m.get_gift_info().is_null());
}

TEST(LiveDanmakuMessage, TopLevelMembersComeFirstAndValuesStayAsReceived) {
  // Each member is looked up at the top level first, then inside data, so giftName gives "top" and
  // not "inner", while uname comes from data. Types are not converted: num stays the string "3"
  // and price stays 1.5. The absent total_coin is still present in the result, as null. The uid is
  // too large for 32 bits.
  auto gift = parsed(R"({"cmd":"SEND_GIFT","giftName":"top","num":"3",)"
                     R"("data":{"giftName":"inner","uname":"u","uid":12345678901234,"price":1.5}})");
  EXPECT_EQ(gift.get_gift_info(), (Json{{"gift_name", "top"},
                                        {"gift_num", "3"},
                                        {"user_name", "u"},
                                        {"uid", 12345678901234},
                                        {"price", 1.5},
                                        {"total_coin", nullptr}}));
  // There is no data member here, so the name comes from the top-level user_info.
  auto sc = parsed(R"({"cmd":"SUPER_CHAT_MESSAGE","user_info":{"uname":"top"},"message":"m"})");
  EXPECT_EQ(sc.get_super_chat_info(), (Json{{"message", "m"},
                                            {"price", nullptr},
                                            {"user_name", "top"},
                                            {"uid", nullptr},
                                            {"background_color", nullptr}}));
  auto bare = parsed(R"({"cmd":"SUPER_CHAT_MESSAGE"})");
  EXPECT_TRUE(bare.get_super_chat_info()["user_name"].is_null());
}

TEST(LiveDanmakuMessage, KindTestsAreExact) {
  // The info array is complete, with text "t" and colour 3, so the missing text and the white
  // colour can only come from the kind being refused. A DANMU_MSG with a colon suffix is refused
  // too, and case matters.
  for (const char* cmd : {"DANMU_MSGX", "DANMU_MSG:4:0:2:2:2:0", "send_gift", "", "INTERACT"}) {
    SCOPED_TRACE(cmd);
    auto m = parsed(std::string(R"({"cmd":")") + cmd + R"(","info":[[0,1,2,3],"t",[1,"u"]]})");
    EXPECT_FALSE(m.is_danmaku() || m.is_gift() || m.is_super_chat() || m.is_interact());
    EXPECT_FALSE(m.get_danmaku_text().has_value());
    EXPECT_EQ(m.get_danmaku_color(), LiveDanmakuMessage::WHITE);
  }
  EXPECT_TRUE(parsed(R"({"cmd":"INTERACT_WORD","data":{}})").is_interact());
}

TEST(LiveDanmakuMessage, ShortInfoGivesNullsAndWhite) {
  // Each getter fails on its own. With info [[0,1,25,255]] there is no text, yet the colour is
  // 255; with a sender of [7] the id is present but the name is not.
  struct Case {
    const char* json;
    bool text, user, uid;
    std::int64_t color;
  } cases[] = {
      {R"({"cmd":"DANMU_MSG"})", false, false, false, LiveDanmakuMessage::WHITE},
      {R"({"cmd":"DANMU_MSG","info":[[0,1,25]]})", false, false, false, LiveDanmakuMessage::WHITE},
      {R"({"cmd":"DANMU_MSG","info":[[0,1,25,255]]})", false, false, false, 255},
      {R"({"cmd":"DANMU_MSG","info":[[0,1,25,255],"t"]})", true, false, false, 255},
      {R"({"cmd":"DANMU_MSG","info":[[],"t",[7]]})", true, false, true, LiveDanmakuMessage::WHITE},
      {R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]]})", true, true, true,
       LiveDanmakuMessage::WHITE},
      {R"({"cmd":"DANMU_MSG","info":"not an array"})", false, false, false,
       LiveDanmakuMessage::WHITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = parsed(c.json);
    EXPECT_EQ(m.get_danmaku_text().has_value(), c.text);
    EXPECT_EQ(m.get_danmaku_user().has_value(), c.user);
    EXPECT_EQ(m.get_danmaku_uid().has_value(), c.uid);
    EXPECT_EQ(m.get_danmaku_color(), c.color);
  }
}

TEST(LiveDanmakuMessage, DanmakuTextsWithEscapesAndTheBodyAfterInfo) {
  // Texts with escapes are unescaped; the members after `info` still have to
  // form one object.
  auto m = parsed(R"({"cmd":"DANMU_MSG","info":[[0,1,25,255,{"x":"]"}],"a\"b\u4e00",)"
                  R"([7,"\\u",{"y":[1]}],[1,2]],"dm_v2":"{[","z":{"w":[[]]}})");
  // The raw literal hands the JSON escapes to the parser undecoded. The "]" and "{[" strings hold
  // brackets that must not count as structure.
  EXPECT_EQ(m.get_danmaku_text(), "a\"b\u4e00");
  EXPECT_EQ(m.get_danmaku_user(), "\\u");
  EXPECT_EQ(m.get_danmaku_uid(), 7);
  EXPECT_EQ(m.get_danmaku_color(), 255);
  EXPECT_EQ(m.data()["z"]["w"].size(), 1u);
  // The first five bodies hold a complete info array and break only after it, so finding a
  // readable text and sender is not enough to accept them. The other four break at info itself: a
  // missing comma, a doubled comma, an unclosed array and no value.
  for (const char* json : {
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]]}{"cmd":"X"})",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]]} 5)",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]] "x":1})",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]],"x" 1})",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"]],"\q":1})",
           R"({"cmd":"DANMU_MSG","info":[[],"t" [7,"u"]]})",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"],,1]})",
           R"({"cmd":"DANMU_MSG","info":[[],"t",[7,"u"],[1,[2]]})",
           R"({"cmd":"DANMU_MSG","info":})",
       }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(LiveDanmakuMessage::from_json_text(json).has_value());
  }
}

TEST(LiveDanmakuMessage, SixtyFourBitSenderId) {
  // The id is 2^53 + 1. Passing it through a double would round it to 9007199254740992, so it has
  // to stay an integer throughout.
  auto m = parsed(R"({"cmd":"DANMU_MSG","info":[[],"t",[9007199254740993,"u"]]})");
  EXPECT_EQ(m.get_danmaku_uid(), 9007199254740993);
}

TEST(LiveDanmakuMessage, DataOfABodyNestedTooDeepHoldsOnlyCmd) {
  const int depth = LiveDanmakuProtocol::MAX_JSON_DEPTH + 10;
  std::string json = R"({"cmd":"DEEP","x":)" + std::string(depth, '[') + std::string(depth, ']') +
                     "}";
  // Parsing still succeeds and cmd stays readable; the depth limit shows only in data(), which
  // lacks x.
  auto m = parsed(json);
  EXPECT_EQ(m.cmd(), "DEEP");
  EXPECT_EQ(m.data(), (Json{{"cmd", "DEEP"}}));
  // A hundred thousand levels neither overflow a stack nor take long.
  std::string deep = R"({"cmd":"DEEPER","x":)" + std::string(100000, '[') +
                     std::string(100000, ']') + "}";
  // Called directly because parsed() would print the whole body, 200,000 brackets long, on
  // failure. The assertion must come before the value is dereferenced.
  auto d = LiveDanmakuMessage::from_json_text(deep);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->data(), (Json{{"cmd", "DEEPER"}}));
}

TEST(LiveDanmakuMessage, ConstructedFromAnObject) {
  // The inner braces become arrays, not objects, because their elements are not all pairs that
  // start with a string. That gives info the same positions as a received message.
  Json data = {{"cmd", "DANMU_MSG"}, {"info", {{0, 1, 25, 65280}, "hello", {5, "me"}}}};
  // No JSON text is involved here, so the getters have to work from the object alone and give the
  // same answers as for parsed text.
  LiveDanmakuMessage m("DANMU_MSG", data);
  EXPECT_EQ(m.data(), data);
  EXPECT_EQ(m.get_danmaku_text(), "hello");
  EXPECT_EQ(m.get_danmaku_user(), "me");
  EXPECT_EQ(m.get_danmaku_color(), 65280);
}

}  // namespace
}  // namespace vorlent::live
