/*
 * Pins down the rules of a shared room that need no network: room keys, frame texts, notices, chat
 * rows, video ids and the history file. Most tests feed literal input to a function and compare
 * the result with a literal expectation, so they share no state. Two reach further: the chat row
 * test sets the time zone of the whole process while it runs, and the history tests write real
 * files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/file_store.h"
#include "sync/sync_frames.h"
#include "sync/sync_history.h"
#include "sync/sync_rules.h"
#include "support/temp_folder.h"

namespace vorlent::sync {
namespace {

namespace fs = std::filesystem;

// Outer white space is removed before the length is judged: " abc " has five characters, but its
// key is the three of "abc". Three and twenty characters pass, two and twenty-one do not. Letters
// outside ASCII are refused even where their number would fit.
TEST(RoomKey, RuleTable) {
  struct Case {
    std::string typed;
    std::optional<std::string> key;
  } cases[] = {
      {"ab", std::nullopt},
      {"a.b", std::nullopt},
      {"abc def", std::nullopt},
      {std::string(21, 'x'), std::nullopt},
      {"\xE5\xB0\x8F\xE6\x98\x8E\xE5\x90\x8C", std::nullopt},  // three CJK letters
      {"caf\xC3\xA9", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" abc ", "abc"},
      {"\tRoom42\n", "Room42"},
      {std::string(20, 'z'), std::string(20, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_room_key(c.typed), c.key) << c.typed;
}

TEST(Frames, GoldenTextOfEverySentFrame) {
  const std::string ming = "\xE5\xB0\x8F\xE6\x98\x8E";  // 小明
  struct Case {
    std::string got, want;
  } cases[] = {
      {join_frame("abc", ming, "2"),
       R"({"type": "join", "roomKey": "abc", "username": "\u5c0f\u660e", "biliId": "2"})"},
      {join_frame("abc", kAnonymous, ""),
       R"({"type": "join", "roomKey": "abc", "username": "\u533f\u540d\u7528\u6237", "biliId": ""})"},
      {heartbeat_frame(), R"({"type": "heartbeat"})"},
      {get_messages_frame(), R"({"type": "get_messages"})"},
      {get_members_frame(), R"({"type": "get_members"})"},
      {send_message_frame("hi \"you\"", ming, "2"),
       R"({"type": "send_message", "message": "hi \"you\"", "username": "\u5c0f\u660e", "bili_id": "2"})"},
      {play_frame(12.5, 1700000000.25, false),
       R"({"type": "play", "currentTime": 12.5, "timestamp": 1700000000.25})"},
      {play_frame(3.0, 1.5, true),
       R"({"type": "play", "currentTime": 3.0, "timestamp": 1.5, "playerType": "audio"})"},
      {pause_frame(7.25, false), R"({"type": "pause", "currentTime": 7.25})"},
      {pause_frame(7.25, true), R"({"type": "pause", "currentTime": 7.25, "playerType": "audio"})"},
      {seek_frame(60.0, false), R"({"type": "seek", "currentTime": 60.0})"},
      {seek_frame(0.5, true), R"({"type": "seek", "currentTime": 0.5, "playerType": "audio"})"},
      {rate_frame(1.5), R"({"type": "rate", "rate": 1.5})"},
      {close_frame(), R"({"type": "close"})"},
      {change_video_frame("https://x/y?a=1&b=2", "BV1xx411c7mD", false),
       R"({"type": "change_video", "videoUrl": "https://x/y?a=1&b=2", "videoId": "BV1xx411c7mD"})"},
      {change_video_frame("https://a", "av170001", true),
       R"({"type": "change_video", "videoUrl": "https://a", "videoId": "av170001", "playerType": "audio"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // A character beyond the basic plane is a surrogate pair.
  EXPECT_EQ(send_message_frame("\xF0\x9F\x98\x80", "a", ""),
            R"({"type": "send_message", "message": "\ud83d\ude00", "username": "a", "bili_id": ""})");
}

TEST(Frames, ReaderDropsWhatIsNotAnObjectWithinLimits) {
  EXPECT_TRUE(read_frame(R"({"type": "joined", "userCount": 3})"));
  // Some of these are broken JSON and others valid JSON that is no object; the reader gives
  // nothing for either kind.
  for (std::string bad : {"", "[1,2]", "\"joined\"", "42", "{", "null", "{\"type\":}"})
    EXPECT_FALSE(read_frame(bad)) << bad;
  // Forty arrays inside an object, with every bracket closed, so the depth alone can be the reason
  // for refusing it.
  std::string deep = "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}";
  EXPECT_FALSE(read_frame(deep));
  // The message by itself is already as long as the limit, so the text around it takes the frame
  // past it.
  std::string big = "{\"type\": \"chat_message\", \"message\": \"" + std::string(kMaxFrameBytes, 'x') + "\"}";
  EXPECT_FALSE(read_frame(big));
}

TEST(Frames, ReceivedNumbersTakeTheirDefaults) {
  // Dereferences the result unchecked, so it is only for texts that read_frame accepts.
  auto j = [](const char* text) { return *read_frame(text); };
  EXPECT_EQ(frame_time(j(R"({"currentTime": 12.75})")), 12.75);
  EXPECT_EQ(frame_time(j(R"({})")), 0);
  EXPECT_EQ(frame_time(j(R"({"currentTime": -5})")), 0);
  // A number given as text is not converted; like a missing or negative time it becomes 0.
  EXPECT_EQ(frame_time(j(R"({"currentTime": "12"})")), 0);
  EXPECT_EQ(frame_time(j(R"({"currentTime": 1e400})")), 0);  // parses as infinity
  // JSON text cannot express NaN or infinity, so this frame is built in memory to reach the
  // checks.
  Json nan_frame = {{"currentTime", std::numeric_limits<double>::quiet_NaN()},
                    {"rate", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(frame_time(nan_frame), 0);
  EXPECT_EQ(frame_rate(nan_frame), 1.0);
  EXPECT_EQ(frame_rate(j(R"({"rate": 1.5})")), 1.5);
  // A rate of 0 would stand still, so it takes the default of 1.0, as an infinite one does.
  EXPECT_EQ(frame_rate(j(R"({"rate": 0})")), 1.0);
  EXPECT_EQ(frame_count(j(R"({"userCount": 3})")), 3);
  EXPECT_EQ(frame_count(j(R"({})")), 0);
  EXPECT_TRUE(frame_is_audio(j(R"({"playerType": "audio"})")));
  EXPECT_FALSE(frame_is_audio(j(R"({})")));
  // Milliseconds are cut off, not rounded: 12.3456 s is 12345.6 ms and gives 12345, and 0.9 ms
  // gives 0.
  EXPECT_EQ(position_ms(12.3456), 12345);
  EXPECT_EQ(position_ms(0.0009), 0);
  // 1e300 seconds is far beyond a 64-bit integer, and the result must still be positive instead of
  // wrapping round.
  EXPECT_GT(position_ms(1e300), 0);
}

TEST(RoomTexts, BoxesAndNotices) {
  EXPECT_EQ(joined_text(3), "成功加入房间，当前3人在线");
  EXPECT_EQ(join_failed_text("abc"),
            "无法加入房间 \"abc\"\n\n可能的原因：\n• 房间不存在\n• 密钥错误\n• 网络连接问题\n\n是否重新输入密钥？");
  EXPECT_EQ(members_text(Json::array()), "房间内暂无其他成员");
  // A member without a name gets the placeholder, an empty id leaves the UID out, and an id may be
  // text or a number. All three count in the heading.
  EXPECT_EQ(members_text(Json::parse(R"([{"username": "甲", "biliId": "5"}, {"biliId": ""}, {"username": "乙", "biliId": 7}])")),
            "房间成员列表（共3人）:\n\n1. 甲 (UID: 5)\n2. 未知用户\n3. 乙 (UID: 7)\n");
  auto joined = user_joined_notice(Json::parse(R"({"userCount": 2})"));
  EXPECT_EQ(joined.first, "未知用户 加入了房间");
  EXPECT_EQ(joined.second, "当前 2 人在线");
  auto left = user_left_notice(Json::parse(R"({"username": "甲", "userCount": 1})"));
  EXPECT_EQ(left.first, "甲 退出了房间");
  EXPECT_EQ(left.second, "当前 1 人在线");
}

TEST(ChatRows, HeaderInLocalTimeAndOwnMessageTests) {
  // Fixes local time at UTC+8 so the clock texts are predictable; tzset makes the C library take
  // up the changed variable.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(chat_header(Json::parse(R"({"username": "甲", "timestamp": 0})")), "甲  08:00:00");
  // The fraction is dropped: 3661 s is 01:01:01 UTC and so 09:01:01 here.
  EXPECT_EQ(chat_header(Json::parse(R"({"timestamp": 3661.9})")), "未知用户  09:01:01");
  // A time too large for the calendar shows the same clock as timestamp 0 instead of failing.
  EXPECT_EQ(chat_header(Json::parse(R"({"timestamp": 1e300})")), "未知用户  08:00:00");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(spoken_chat(Json::parse(R"({"username": "甲", "message": "你好"})")), "甲说：你好");

  auto f = [](const char* t) { return Json::parse(t); };
  // In the window: name, or an id given as text.
  EXPECT_TRUE(is_own_message_in_window(f(R"({"username": "me"})"), "me", "2"));
  EXPECT_TRUE(is_own_message_in_window(f(R"({"username": "x", "bili_id": "2"})"), "me", "2"));
  EXPECT_FALSE(is_own_message_in_window(f(R"({"username": "x", "bili_id": 2})"), "me", "2"));
  // An empty id on both sides is no match; otherwise users without an id would take each other's
  // messages for their own.
  EXPECT_FALSE(is_own_message_in_window(f(R"({"username": "x", "bili_id": ""})"), "me", ""));
  // Window closed: ids decide when both are there, even against the name.
  EXPECT_FALSE(is_own_message(f(R"({"username": "me", "bili_id": "3"})"), "me", "2"));
  EXPECT_TRUE(is_own_message(f(R"({"username": "x", "bili_id": 2})"), "me", "2"));
  // Without an id in the frame the name decides.
  EXPECT_TRUE(is_own_message(f(R"({"username": "me"})"), "me", "2"));
  EXPECT_FALSE(is_own_message(f(R"({"username": "x"})"), "me", ""));
}

TEST(ChangeVideo, IdsReferencesAndStreams) {
  // A BV id must have its full length with nothing after it. An av number must be digits only,
  // above zero and within 64 bits, which twenty nines exceed. One of bvid and aid is filled, the
  // other stays empty or 0.
  struct Case {
    std::string id;
    bool ok;
    std::string bvid;
    std::int64_t aid;
  } cases[] = {
      {"BV1xx411c7mD", true, "BV1xx411c7mD", 0}, {"av170001", true, "", 170001},
      {"xyz", false, "", 0},  {"BV1xx411c7m", false, "", 0},  {"BV1xx411c7mD/../", false, "", 0},
      {"av", false, "", 0},   {"av12a", false, "", 0},        {"av-1", false, "", 0},
      {"av0", false, "", 0},  {"av99999999999999999999", false, "", 0}, {"", false, "", 0},
  };
  for (const auto& c : cases) {
    auto got = parse_room_video_id(c.id);
    // Stops the test on a mismatch, so got is only read when it agrees with the table.
    ASSERT_EQ(got.has_value(), c.ok) << c.id;
    if (got) {
      EXPECT_EQ(got->bvid, c.bvid);
      EXPECT_EQ(got->aid, c.aid);
    }
  }
  // Named, decimal and hexadecimal references are decoded: &#38; is an ampersand and &#x33; the
  // digit 3. An unknown name and a lone ampersand stay as written.
  EXPECT_EQ(decode_html_references("https://x/y?a=1&amp;b=2&#38;c=&#x33;&lt;&bogus;&"),
            "https://x/y?a=1&b=2&c=3<&bogus;&");
  // 20013 is the code point of 中. D800 is half of a surrogate pair and no character, so its
  // reference is left alone.
  EXPECT_EQ(decode_html_references("&#20013;&#xD800;"), "中&#xD800;");

  // A direct url goes before the durl list.
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"url": "u1", "durl": [{"url": "u2"}]})")), "u1");
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"video_url": "v"})")), "v");
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"durl": [{"url": "d"}]})")), "d");
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"dash": {"video": [{"base_url": "b"}]}})")), "b");
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"dash": {"video": [{"baseUrl": "B", "base_url": "b"}]}})")), "B");
  // An empty list and a text where a list belongs give an empty address, not an exception.
  EXPECT_EQ(fresh_stream_url(Json::parse(R"({"durl": [], "dash": {"video": "x"}})")), "");
  EXPECT_TRUE(is_http_url("https://a"));
  EXPECT_FALSE(is_http_url("file:///etc/passwd"));

  auto headers = desktop_browser_headers();
  // The list is checked by position, so the order of the headers is fixed as well as their number.
  ASSERT_EQ(headers.size(), 13u);
  EXPECT_EQ(headers[1], std::make_pair(std::string("Referer"), std::string("https://www.bilibili.com/")));
  EXPECT_EQ(headers[6], std::make_pair(std::string("Origin"), std::string("https://www.bilibili.com")));
  // The quotation marks belong to the header's value.
  EXPECT_EQ(headers[12].second, "\"Windows\"");
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder. The file path
// is made from dir, which therefore has to be declared first.
struct HistoryFile : ::testing::Test {
  vorlent::testing::TempFolder dir{"sync-history"};
  fs::path file = dir / ".vorlent" / "sync_history.json";
  std::string read() { return read_whole_file(file).content; }
};

TEST_F(HistoryFile, NewestFirstAtMostAHundredInKeyOrder) {
  // One record more than the history holds, so the last add has to push out the first.
  for (int i = 1; i <= 101; ++i) {
    SyncHistoryRecord r;
    r.bvid = "BV" + std::to_string(i);
    r.aid = i;
    r.title = "第" + std::to_string(i);
    r.timestamp = 1000.5 + i;
    r.video_url = "https://v/" + std::to_string(i);
    // Only the newest record has cid 0, the mark for none, which must be stored as null; record
    // 100 gets 110.
    r.cid = i == 101 ? 0 : 10 + i;
    ASSERT_TRUE(add_sync_history(file, r));
  }
  // ordered_json keeps the keys in the order of the file, where the plain type would sort them and
  // make the order check below meaningless.
  auto doc = nlohmann::ordered_json::parse(read());
  ASSERT_EQ(doc.size(), 100u);
  EXPECT_EQ(doc[0]["bvid"], "BV101");
  EXPECT_TRUE(doc[0]["cid"].is_null());
  EXPECT_EQ(doc[99]["bvid"], "BV2");  // the first went out
  std::vector<std::string> keys;
  for (auto& [k, v] : doc[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"bvid", "aid", "title", "timestamp", "sync_source",
                                            "video_url", "cid"}));
  // Indent 2 with the title as it is.
  EXPECT_NE(read().find("\n  {\n    \"bvid\": \"BV101\""), std::string::npos);
  EXPECT_NE(read().find("\"title\": \"第101\""), std::string::npos);
}

TEST_F(HistoryFile, FileOfAnotherKindIsLeftAsItIs) {
  // An ofstream creates no folders, and this test writes the file itself before the history code
  // does.
  fs::create_directories(file.parent_path());
  for (std::string content : {std::string("{\"mine\": 1}"), std::string("7")}) {
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before add_sync_history reads it. Opening also empties the file, so the second content
    // replaces the first.
    std::ofstream(file) << content;
    // Both contents are valid JSON but not a list, so the add is refused and the file must stay
    // the same to the byte.
    EXPECT_FALSE(add_sync_history(file, SyncHistoryRecord{"BV1", 1, "t", 1, "u", 2}));
    EXPECT_EQ(read(), content);
  }
  // Not JSON at all: started afresh.
  std::ofstream(file) << "garbage";
  // The empty bvid and the zero aid are written as null, and the unreadable text gives way to a
  // list with this one record.
  EXPECT_TRUE(add_sync_history(file, SyncHistoryRecord{"", 0, "t", 1, "u", 0}));
  auto doc = nlohmann::json::parse(read());
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_TRUE(doc[0]["bvid"].is_null());
  EXPECT_TRUE(doc[0]["aid"].is_null());
}

}  // namespace
}  // namespace vorlent::sync
