// Private messages and the unread counters against the fake messaging host.
#include <gtest/gtest.h>

#include <regex>

#include "service/bili_api.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {

const std::string kVc = "api.vc.bilibili.com";

struct MessagesFixture : vorlent::testing::ClientFixture {
  explicit MessagesFixture(bool logged_in = true) : ClientFixture(1) {
    if (logged_in) log_in("s", "JCT");
    fake.with_wbi_keys();
  }
};

std::string form_value_or_absent(const LoggedRequest& r, const std::string& name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string("<absent>") : it->second;
}

}  // namespace

TEST(SendMessage, ExactFormWithFreshUpperCaseDeviceIds) {
  MessagesFixture f;
  f.rt.set_time(1712305278);
  f.fake.on("POST", kVc, "/web_im/v1/web_im/send_msg",
            Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json"));
  Json sent = f.client->send_message(844424930131966, "你好", 425503913);
  f.client->send_message(844424930131966, "second", 425503913, 2);
  EXPECT_EQ(sent["msg_key"].get<std::int64_t>(), 6984393491767669026);
  EXPECT_EQ(sent["msg_content"], "{\"content\":\"up主你好，\\n催更[doge]\"}");

  auto reqs = f.fake.requests_to("/web_im/v1/web_im/send_msg");
  ASSERT_EQ(reqs.size(), 2u);
  const auto& r = reqs[0];
  std::multimap<std::string, std::string> expected = {
      {"msg[sender_uid]", "425503913"}, {"msg[receiver_id]", "844424930131966"},
      {"msg[receiver_type]", "1"},      {"msg[msg_type]", "1"},
      {"msg[content]", R"({"content":"你好"})"}, {"msg[timestamp]", "1712305278"},
      {"msg[dev_id]", form_value_or_absent(r, "msg[dev_id]")}, {"csrf", "JCT"},
      {"csrf_token", "JCT"}};
  EXPECT_EQ(r.form, expected);
  EXPECT_NE(r.body.find("msg%5Bcontent%5D="), std::string::npos) << "brackets are form-encoded";
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (const auto& q : reqs) EXPECT_TRUE(std::regex_match(form_value_or_absent(q, "msg[dev_id]"), uuid)) << form_value_or_absent(q, "msg[dev_id]");
  EXPECT_NE(form_value_or_absent(reqs[0], "msg[dev_id]"), form_value_or_absent(reqs[1], "msg[dev_id]"));
  EXPECT_EQ(form_value_or_absent(reqs[1], "msg[msg_type]"), "2");

  f.fake.on("POST", kVc, "/web_im/v1/web_im/send_msg", Reply::envelope(21026, nullptr, "你发消息太快了"));
  try {
    f.client->send_message(1, "x", 2);
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "发送私信失败: 你发消息太快了");
  }
}

TEST(SendMessage, NoRequestWithoutLoginCookie) {
  MessagesFixture f(/*logged_in=*/false);
  struct Case {
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {[&] { f.client->send_message(1, "hi", 2); }, "发送私信需要登录，请先登录"},
      {[&] { f.client->recall_message(1, Json(7104537732714964358)); }, "撤回消息需要登录，请先登录"},
  };
  for (auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.error;
    } catch (const BiliApiError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(f.fake.count("/web_im/v1/web_im/send_msg"), 0u);
  EXPECT_EQ(f.fake.count("/web_im/v1/web_im/recall_msg"), 0u);
}

TEST(RecallMessage, SixtyFourBitKeyStaysExact) {
  MessagesFixture f;
  f.fake.on("POST", kVc, "/web_im/v1/web_im/recall_msg", Reply::envelope(0, Json::object()));
  // The key as a message page carries it, parsed from the sample.
  Json page = sample_json("api.vc.bilibili.com/svr_sync/v1/svr_sync/fetch_session_msgs.json");
  EXPECT_TRUE(f.client->recall_message(2239814, page["data"]["messages"][0]["msg_key"]));
  auto r = f.fake.requests_to("/web_im/v1/web_im/recall_msg").at(0);
  std::multimap<std::string, std::string> expected = {
      {"msg[receiver_id]", "2239814"}, {"msg[receiver_type]", "1"}, {"msg[msg_type]", "5"},
      {"msg[content]", R"({"msg_key":7104537732714964358})"}, {"csrf", "JCT"}, {"csrf_token", "JCT"}};
  EXPECT_EQ(r.form, expected);

  f.fake.on("POST", kVc, "/web_im/v1/web_im/recall_msg", Reply::envelope(-1, nullptr, "超时"));
  EXPECT_THROW(f.client->recall_message(1, Json("7104537732714964358")), BiliApiError);
  EXPECT_EQ(form_value_or_absent(f.fake.requests_to("/web_im/v1/web_im/recall_msg").at(1), "msg[content]"),
            R"({"msg_key":"7104537732714964358"})");
}

TEST(MessagePages, SessionsAndMessagesAreSignedAndReduced) {
  MessagesFixture f;
  f.fake.on("GET", kVc, "/session_svr/v1/session_svr/get_sessions",
            {Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/get_sessions.json"),
             Reply::envelope(0, {{"has_more", 2}}), Reply::envelope(0, {{"session_list", nullptr}}),
             Reply::envelope(-101, nullptr, "账号未登录")});
  Json page = f.client->get_message_sessions();
  ASSERT_FALSE(page["session_list"].empty());
  EXPECT_EQ(page["session_list"][0]["talker_id"].get<std::int64_t>(), 844424930131966);
  EXPECT_EQ(page["session_list"][0]["session_ts"].get<std::int64_t>(), 1712305278098351);
  EXPECT_EQ(page["session_list"][0]["last_msg"]["msg_key"].get<std::int64_t>(), 7354295169819585966);
  EXPECT_EQ(page["has_more"], true) << "the sample says 1";
  Json second = f.client->get_message_sessions(1, 1, 0, 2, 0, "web", 1712305278098351);
  EXPECT_EQ(second["has_more"], true);
  EXPECT_EQ(second["session_list"], Json::array());
  EXPECT_EQ(f.client->get_message_sessions(), (Json{{"session_list", Json::array()}, {"has_more", false}}));
  try {
    f.client->get_message_sessions();
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "获取私信会话失败: 账号未登录");
  }
  auto s = f.fake.requests_to("/session_svr/v1/session_svr/get_sessions");
  EXPECT_FALSE(s[0].has_param("end_ts"));
  EXPECT_EQ(s[1].param("end_ts"), "1712305278098351");
  for (const char* k : {"session_type", "group_fold", "unfollow_fold", "sort_rule", "build", "mobi_app", "wts", "w_rid"})
    EXPECT_TRUE(s[0].has_param(k)) << k;
  EXPECT_EQ(s[0].param("sort_rule"), "2");

  f.fake.on("GET", kVc, "/svr_sync/v1/svr_sync/fetch_session_msgs",
            Reply::sample("api.vc.bilibili.com/svr_sync/v1/svr_sync/fetch_session_msgs.json"));
  Json msgs = f.client->get_session_messages(2239814, 1, 20, 1, 0, "web", 0);
  EXPECT_EQ(msgs["messages"].size(), 2u);
  EXPECT_EQ(msgs["messages"][0]["msg_key"].get<std::int64_t>(), 7104537732714964358);
  EXPECT_EQ(msgs["min_seqno"].get<std::int64_t>(), 308188515844097);
  EXPECT_EQ(msgs["max_seqno"].get<std::int64_t>(), 309675413389322);
  EXPECT_EQ(msgs["has_more"], false);
  f.client->get_session_messages(2239814, 1, 20, 1, 0, "web", 308188515844097);
  auto m = f.fake.requests_to("/svr_sync/v1/svr_sync/fetch_session_msgs");
  EXPECT_FALSE(m[0].has_param("begin_seqno")) << "0 is not sent";
  EXPECT_EQ(m[1].param("begin_seqno"), "308188515844097");
  EXPECT_EQ(m[0].param("talker_id"), "2239814");
  EXPECT_TRUE(m[0].has_param("w_rid"));
}

TEST(MessageState, AckAndRemoveAnswerWithTheVerdict) {
  MessagesFixture f;
  f.fake.on("GET", kVc, "/session_svr/v1/session_svr/update_ack",
            {Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/update_ack.json"),
             Reply::envelope(-400, nullptr, "no")});
  f.fake.on("GET", kVc, "/session_svr/v1/session_svr/remove_session",
            {Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/remove_session.json"),
             Reply::status_only(503)});
  EXPECT_TRUE(f.client->ack_session_message(2239814, 309675413389322));
  EXPECT_FALSE(f.client->ack_session_message(2239814, 1));
  EXPECT_TRUE(f.client->remove_session(2239814));
  EXPECT_THROW(f.client->remove_session(2239814), BiliApiError) << "HTTP failures still raise";
  auto a = f.fake.requests_to("/session_svr/v1/session_svr/update_ack").at(0);
  EXPECT_EQ(a.param("ack_seqno"), "309675413389322");
  EXPECT_EQ(a.param("csrf"), "JCT");
  EXPECT_EQ(a.param("csrf_token"), "JCT");
  EXPECT_EQ(a.param("session_type"), "1");
  EXPECT_EQ(f.fake.requests_to("/session_svr/v1/session_svr/remove_session").at(0).param("csrf_token"), "JCT");
}

TEST(UserCards, EmptyListRefusalAndReply) {
  MessagesFixture f;
  EXPECT_EQ(f.client->get_user_cards({}), Json::object());
  EXPECT_EQ(f.fake.count("/account/v1/user/cards"), 0u);
  f.fake.on("GET", kVc, "/account/v1/user/cards",
            {Reply::sample("api.vc.bilibili.com/account/v1/user/cards.json"), Reply::envelope(-400, nullptr, "x"),
             Reply::json({{"code", 0}})});
  Json cards = f.client->get_user_cards({3, 2, 844424930131966});
  ASSERT_TRUE(cards.is_array());
  EXPECT_EQ(cards[1]["name"], "碧诗");
  EXPECT_EQ(f.fake.requests_to("/account/v1/user/cards").at(0).param("uids"), "3,2,844424930131966");
  EXPECT_EQ(f.client->get_user_cards({1}), Json::object());
  EXPECT_EQ(f.client->get_user_cards({1}), Json::object());
}

TEST(UnreadCounters, FiveNoticeCountersAndThePrivateMessageCountersApart) {
  MessagesFixture f;
  const char* single = "/session_svr/v1/session_svr/single_unread";
  f.fake.get("/x/msgfeed/unread", Reply::sample("api.bilibili.com/x/msgfeed/unread.json"));
  f.fake.on("GET", kVc, single, Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/single_unread.json"));
  EXPECT_EQ(f.client->get_unread_message_count(),
            (Json{{"at", 3}, {"reply", 4}, {"like", 10}, {"sys_msg", 2}, {"up", 1}}));
  EXPECT_EQ(f.fake.count(single), 0u);
  EXPECT_EQ(f.client->get_private_unread_count(), (Json{{"follow_unread", 6}, {"unfollow_unread", 1}}));
  EXPECT_EQ(f.fake.count("/x/msgfeed/unread"), 1u);
  f.fake.on("GET", kVc, single, Reply::envelope(-101, nullptr, "账号未登录"));
  EXPECT_EQ(f.client->get_private_unread_count(), (Json{{"follow_unread", 0}, {"unfollow_unread", 0}}));
  f.fake.on("GET", kVc, single, Reply::status_only(500));
  EXPECT_THROW(f.client->get_private_unread_count(), BiliApiError);

  f.fake.get("/x/msgfeed/unread", Reply::envelope(-101, nullptr, "账号未登录"));
  Json zeros = f.client->get_unread_message_count();
  EXPECT_EQ(zeros.size(), 5u);
  for (const char* k : {"at", "reply", "like", "sys_msg", "up"}) EXPECT_EQ(zeros[k], 0) << k;

  f.fake.get("/x/msgfeed/unread", Reply::envelope(0, {{"at", nullptr}, {"reply", 2}}));
  Json partial = f.client->get_unread_message_count();
  EXPECT_EQ(partial["at"], 0);
  EXPECT_EQ(partial["reply"], 2);

  f.fake.get("/x/msgfeed/unread", Reply::status_only(500));
  EXPECT_THROW(f.client->get_unread_message_count(), BiliApiError);
}
