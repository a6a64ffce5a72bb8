// The message inbox, the conversation window and the unread notice under
// Xvfb against the fake service.
#include <wx/button.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>

#include "social/ui/message_detail_dialog.h"
#include "social/ui/message_sessions_dialog.h"
#include "social/ui/social_feature.h"
#include "social/ui/social_window.h"
#include "support/held_reply.h"

namespace vorlent::testing {
namespace {

using app::MessageDetailDialog;
using app::MessageSessionsDialog;

// Replies are registered by method, host and path, while requests are counted and looked up by
// path alone, so each path here must stay distinct.
const char* kVc = "api.vc.bilibili.com";
const char* kSessions = "/session_svr/v1/session_svr/get_sessions";
const char* kMsgs = "/svr_sync/v1/svr_sync/fetch_session_msgs";
const char* kAck = "/session_svr/v1/session_svr/update_ack";
const char* kRemove = "/session_svr/v1/session_svr/remove_session";
const char* kCards = "/account/v1/user/cards";
const char* kSend = "/web_im/v1/web_im/send_msg";
const char* kRecall = "/web_im/v1/web_im/recall_msg";
const char* kSingleUnread = "/session_svr/v1/session_svr/single_unread";
// The dialogs are given kMe as the user's own uid. A message whose sender_uid is kMe counts as the
// user's own: it can be recalled for a while and makes no sound when a poll finds it.
const std::int64_t kMe = 293793435;
const std::int64_t kTalker = 2239814;

// The content field is JSON text inside the JSON message, hence the dump(): "hi" travels as
// {"content":"hi"} in a string. The key is derived from the number, so messages with different
// numbers have different keys, for example 35 for message 5. Status 1 is shown as a recalled
// message.
Json msg(std::int64_t seq, std::int64_t sender, const std::string& text, std::int64_t ts, int status = 0) {
  return {{"sender_uid", sender}, {"msg_type", 1}, {"content", Json{{"content", text}}.dump()},
          {"msg_seqno", seq},     {"timestamp", ts}, {"msg_status", status}, {"msg_key", seq * 7}};
}

// Wraps messages in one reply page and works out its range, so that a test can grow the list
// without keeping min_seqno and max_seqno in step by hand. Messages 20 and 21 give 20 and 21; an
// empty list gives 0 and 0.
Json batch(std::vector<Json> messages, bool has_more = false) {
  std::int64_t lo = 0, hi = 0;
  for (auto& m : messages) {
    std::int64_t s = m["msg_seqno"].get<std::int64_t>();
    // Zero means that no minimum has been found yet, so sequence numbers must be positive. Without
    // this case the minimum would stay 0.
    lo = lo == 0 ? s : std::min(lo, s);
    hi = std::max(hi, s);
  }
  return {{"code", 0},
          {"data", {{"messages", messages}, {"has_more", has_more ? 1 : 0}, {"min_seqno", lo}, {"max_seqno", hi}}}};
}

// Encodes a real picture in memory, so the viewer has to decode it. The test later compares the
// viewed size with the 40 by 30 chosen here.
std::string png_bytes() {
  // SaveFile needs a registered PNG handler. The check avoids registering the handlers again when
  // they are already there.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
  wxImage image(40, 30);
  image.SetRGB(wxRect(0, 0, 40, 30), 200, 10, 10);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// The temporary directory is shared, so files left by other runs are counted too. Compare the
// result with an earlier count, not with zero.
int temp_pictures() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind("vorlent-picture-", 0) == 0) ++n;
  return n;
}

// Holds one dialog at a time and collects the names of the sounds it would play. conversation()
// opens a message window, loaded() waits for its messages and lines() reads back what the list
// shows.
struct MessagesWindow : SocialWindow {
  // The dialog that TearDown destroys. A test that destroys it earlier must set this to nullptr,
  // or it would be destroyed twice.
  wxDialog* dlg = nullptr;
  std::vector<std::string> sounds;
  void TearDown() override {
    if (dlg) dlg->Destroy();
    // wx deletes a top-level window only once the event loop gets to it, so the loop runs briefly
    // before the base fixture takes down the rest.
    pump(50);
    SocialWindow::TearDown();
  }
  // The acknowledgement reply and the sound hook are in place before Show(), so the first load
  // already finds both. Tests must register their kMsgs reply before calling this.
  MessageDetailDialog* conversation() {
    fake.on("GET", kVc, kAck, Reply::envelope(0));
    auto* d = new MessageDetailDialog(frame, shell(), kTalker, "对方", kMe, "我");
    d->play = [this](const std::string& name) { sounds.push_back(name); };
    dlg = d;
    d->Show();
    focus(d);
    return d;
  }
  // Needs both the end of loading and a status that starts with the message count, so a load that
  // ends in an error text runs into the 5 second limit and gives false. It can also be true before
  // a reload has begun, so after an action that reloads, wait for the request first.
  bool loaded(MessageDetailDialog* d) {
    return pump_until([&] { return !d->loading() && d->status_text().rfind("共 ", 0) == 0; }, 5000);
  }
  // A message takes two rows, a header and then its text indented by four spaces. The text of the
  // message at index i is therefore at row 2 * i + 1, as long as no message before it is a kind
  // without rows.
  std::vector<std::string> lines(MessageDetailDialog* d) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < d->list()->GetCount(); ++i) out.push_back(to_utf8(d->list()->GetString(i)));
    return out;
  }
};

// Walks one inbox through load, deletion, opening and a failed reload. The steps share the dialog
// and the request counts, so their order matters.
TEST_F(MessagesWindow, InboxRowsRefreshAndDeletion) {
  Json sessions = sample_json("api.vc.bilibili.com/session_svr/v1/session_svr/get_sessions.json");
  // The second session becomes a picture with 3 unread messages, to check the placeholder "[图片]"
  // in place of the content.
  sessions["data"]["session_list"][1]["last_msg"] = {{"msg_type", 2}, {"content", "{}"}};
  sessions["data"]["session_list"][1]["unread_count"] = 3;
  // The delay keeps the first load running while F5 is pressed below.
  fake.on("GET", kVc, kSessions, Reply::json(sessions).after(std::chrono::milliseconds(300)));
  // Only the second session gets a name card. The first row must then fall back to "用户" and the
  // uid.
  Json cards = Json::array({{{"mid", sessions["data"]["session_list"][1]["talker_id"]}, {"name", "二号"}}});
  fake.on("GET", kVc, kCards, Reply::envelope(0, cards));
  open(false);
  auto* inbox = new MessageSessionsDialog(frame, shell(), kMe, "我");
  dlg = inbox;
  inbox->Show();
  focus(inbox);
  // F5 during the load does nothing.
  inbox->list()->SetFocus();
  press(inbox, GDK_KEY_F5);
  ASSERT_TRUE(pump_until([&] { return !inbox->loading(); }));
  // Leaves time for a second request, had F5 started one, to reach the service before the count is
  // checked.
  pump(400);
  EXPECT_EQ(fake.count(kSessions), 1u);
  EXPECT_EQ(inbox->status_text(), "共 3 个会话");
  ASSERT_EQ(inbox->list()->GetCount(), 3u);
  std::string first = to_utf8(inbox->list()->GetString(0));
  EXPECT_EQ(first, "用户844424930131966; 未读4条: 流量奖励到账通知 - 恭喜您已获得2000流量曝光奖励，快来投稿使用吧。");
  EXPECT_EQ(to_utf8(inbox->list()->GetString(1)), "二号; 未读3条: [图片]");
  EXPECT_EQ(inbox->list()->GetSelection(), 0);
  auto card_query = fake.requests_to(kCards);
  ASSERT_EQ(card_query.size(), 1u);
  // The uids of the sessions go into a single card query, joined by commas, with the first row's
  // uid in front.
  EXPECT_EQ(card_query[0].param("uids").rfind("844424930131966,", 0), 0u);

  // No to the question sends nothing.
  inbox->on_delete_session();
  EXPECT_EQ(dialogs->boxes.back().first, "确定要删除与 用户844424930131966 的会话吗？");
  // A removal request would arrive a moment later, so the loop runs before the count is checked.
  pump(100);
  EXPECT_EQ(fake.count(kRemove), 0u);

  // Opening a conversation reloads the list afterwards.
  std::vector<std::string> opened;
  // Replaces the real conversation window and returns at once, so the reload that follows it can
  // be checked directly.
  inbox->open_conversation = [&](std::int64_t id, const std::string& name) {
    opened.push_back(std::to_string(id) + " " + name);
  };
  inbox->list()->SetSelection(1);
  inbox->on_open_session();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], sessions["data"]["session_list"][1]["talker_id"].dump() + " 二号");
  // Waits for the second request as well as the end of loading, since loading() alone is also
  // false before the reload starts.
  ASSERT_TRUE(pump_until([&] { return fake.count(kSessions) == 2 && !inbox->loading(); }));

  // A failed reload keeps the rows.
  fake.on("GET", kVc, kSessions, Reply::envelope(-101, nullptr, "账号未登录"));
  inbox->on_refresh();
  ASSERT_TRUE(pump_until([&] { return !inbox->loading(); }));
  EXPECT_EQ(inbox->list()->GetCount(), 3u);
  EXPECT_EQ(inbox->status_text().rfind("加载失败: ", 0), 0u);
}

// The session menu and the message menu open from the keyboard too.
TEST_F(MessagesWindow, MenuKeyAndShiftF10OpenTheListMenus) {
  fake.on("GET", kVc, kSessions, Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/get_sessions.json"));
  fake.on("GET", kVc, kCards, Reply::envelope(0, Json::array()));
  fake.on("GET", kVc, kMsgs, Reply::json(batch({msg(5, kMe, "我的", 10000), msg(6, kTalker, "他的", 10001)})));
  open(false);
  // Copies the labels as text while the callback runs, so nothing keeps a reference to the menu
  // itself. Separators become "-" so that their place is compared too.
  auto labels_of = [](wxMenu& m) {
    std::vector<std::string> labels;
    for (auto* item : m.GetMenuItems()) labels.push_back(item->IsSeparator() ? "-" : to_utf8(item->GetItemLabelText()));
    return labels;
  };
  std::vector<std::vector<std::string>> menus;
  auto* inbox = new MessageSessionsDialog(frame, shell(), kMe, "我");
  dlg = inbox;
  // Stands in for the popup, which would wait for a choice. wxID_NONE stands for a menu closed
  // without choosing anything.
  inbox->choose_from_menu = [&](wxMenu& m) {
    menus.push_back(labels_of(m));
    return wxID_NONE;
  };
  inbox->Show();
  focus(inbox);
  ASSERT_TRUE(pump_until([&] { return !inbox->loading() && inbox->list()->GetCount() > 0; }));
  inbox->list()->SetFocus();
  pump(50);
  press(inbox, GDK_KEY_Menu);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 1; }));
  // Waiting for the first menu before the second key is pressed ties each key to its own entry in
  // menus.
  press(inbox, GDK_KEY_F10, kShift);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 2; }));
  const std::vector<std::string> session_menu = {"打开对话", "删除会话", "-", "刷新"};
  EXPECT_EQ(menus[0], session_menu);
  EXPECT_EQ(menus[1], session_menu);
  inbox->Destroy();
  // TearDown would otherwise destroy the inbox a second time if the test ended before
  // conversation() sets the next dialog.
  dlg = nullptr;
  pump(50);

  menus.clear();
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  c->choose_from_menu = [&](wxMenu& m) {
    menus.push_back(labels_of(m));
    return wxID_NONE;
  };
  c->list()->SetFocus();
  // Row 2 is the header of the talker's message, so the menu has only the copy entry: a recall is
  // offered for own messages alone.
  c->list()->SetSelection(2);
  pump(50);
  press(c, GDK_KEY_Menu);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 1; }));
  press(c, GDK_KEY_F10, kShift);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 2; }));
  EXPECT_EQ(menus[0], std::vector<std::string>{"复制"});
  EXPECT_EQ(menus[1], std::vector<std::string>{"复制"});
}

// A null session_list, not just an empty array, must count as no sessions. No card query is sent
// then, as there are no uids to ask for.
TEST_F(MessagesWindow, EmptyInboxAsksForASelection) {
  fake.on("GET", kVc, kSessions, Reply::envelope(0, {{"session_list", nullptr}}));
  open(false);
  auto* inbox = new MessageSessionsDialog(frame, shell(), kMe, "我");
  dlg = inbox;
  inbox->Show();
  focus(inbox);
  ASSERT_TRUE(pump_until([&] { return !inbox->loading(); }));
  EXPECT_EQ(inbox->status_text(), "共 0 个会话");
  EXPECT_EQ(fake.count(kCards), 0u);
  inbox->list()->SetFocus();
  // With no row there is no selection, so Enter must end in the message box instead of opening
  // anything.
  press(inbox, GDK_KEY_Return);
  EXPECT_TRUE(has_box("请先选择一个会话"));
}

// Runs on recorded replies, one of whose two messages is a recall notice.
TEST_F(MessagesWindow, ConversationLoadsAcknowledgesAndRecallsWithTheExactKey) {
  fake.on("GET", kVc, kMsgs, Reply::sample("api.vc.bilibili.com/svr_sync/v1/svr_sync/fetch_session_msgs.json"));
  fake.on("GET", kVc, kAck, Reply::sample("api.vc.bilibili.com/session_svr/v1/session_svr/update_ack.json"));
  fake.on("POST", kVc, kRecall, Reply::envelope(0, Json::object()));
  open(false);
  log_in();
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  // The recall notice has no lines.
  auto shown = lines(c);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "    [口罩]");
  // The count includes the recall notice, although the list shows rows for the other message only.
  EXPECT_EQ(c->status_text(), "共 2 条消息");
  EXPECT_FALSE(c->more_button()->IsEnabled());
  auto ack = fake.requests_to(kAck);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].param("ack_seqno"), "309675413389322");
  // The first load asks for the newest messages and so names no starting point; begin_seqno is
  // sent when older ones are loaded.
  EXPECT_FALSE(fake.requests_to(kMsgs)[0].has_param("begin_seqno"));

  c->on_recall_message(c->messages()[0]);
  ASSERT_TRUE(pump_until([&] { return fake.count(kRecall) == 1; }));
  std::string content = fake.requests_to(kRecall)[0].param("msg[content]");
  // The key is larger than 2^53, so a trip through a double would change its last digits. It must
  // stay an integer from the reply to the request.
  EXPECT_EQ(content, R"({"msg_key":7104537732714964358})");
  ASSERT_TRUE(pump_until([&] { return has_box("撤回成功"); }));
  // A message without a msg_key gives the box at once, so no waiting is needed before the check.
  c->on_recall_message(Json::object());
  EXPECT_EQ(dialogs->boxes.back().first, "无法获取消息key");
}

// Drives the menu with a clock of its own, so the limit is tested to the second without waiting.
TEST_F(MessagesWindow, RecallEntryAtOneHundredTwentySecondsOnTheClock) {
  fake.on("GET", kVc, kMsgs, Reply::json(batch({msg(5, kMe, "我的", 10000), msg(6, kTalker, "他的", 10001)})));
  open(false);
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  std::vector<std::vector<std::string>> menus;
  c->choose_from_menu = [&](wxMenu& m) {
    std::vector<std::string> labels;
    for (auto* item : m.GetMenuItems()) labels.push_back(item->IsSeparator() ? "-" : to_utf8(item->GetItemLabelText()));
    menus.push_back(labels);
    return wxID_NONE;
  };
  std::int64_t now = 10120;
  // The clock reads now by reference, so the assignments below move the time for the open window.
  c->unix_now = [&] { return now; };
  c->list()->SetSelection(1);  // the own message's body line
  c->on_msg_context_menu();
  // The own message was sent at 10000. At 10120 it is 120 seconds old and can still be recalled;
  // at 10121 it is 121 seconds old and the entry is gone.
  now = 10121;
  c->on_msg_context_menu();
  c->list()->SetSelection(2);
  // The talker's message is 0 seconds old here, so its missing entry comes from the sender and not
  // from the age.
  now = 10001;
  c->on_msg_context_menu();
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[0], (std::vector<std::string>{"复制", "撤回"}));
  EXPECT_EQ(menus[1], (std::vector<std::string>{"复制"}));
  EXPECT_EQ(menus[2], (std::vector<std::string>{"复制"}));
}

TEST_F(MessagesWindow, PollsSoundOnceForNewMessagesAndKeepOlderPages) {
  // The reply handler holds this list by reference. Adding to it or changing an entry changes what
  // the next poll receives.
  std::vector<Json> newest = {msg(20, kTalker, "a", 2000), msg(21, kMe, "b", 2001)};
  fake.on("GET", kVc, kMsgs, [&](const LoggedRequest& r) {
    // Requests with begin_seqno get the older page, which reports no more messages; the others get
    // the newest page, which reports more.
    if (r.has_param("begin_seqno"))
      return Reply::json(batch({msg(10, kTalker, "old1", 1000), msg(11, kMe, "old2", 1001)}));
    return Reply::json(batch(newest, true));
  });
  fake.on("GET", kVc, kAck, Reply::envelope(0));
  open(false);
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  EXPECT_TRUE(c->more_button()->IsEnabled());

  // Calls the timer's handler directly and waits until no poll is running; the short pump lets
  // what follows the reply finish.
  auto poll = [&] {
    c->on_poll_timer();
    ASSERT_TRUE(pump_until([&] { return c->polls_running() == 0; }));
    pump(30);
  };
  // Nothing new: nothing redrawn, no sound, no acknowledgement.
  size_t acks = fake.count(kAck);
  poll();
  // The poll brought the same two messages as the load, so it must leave no trace in the sounds or
  // the acknowledgements.
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(fake.count(kAck), acks);

  // Two new messages from the talker: one sound.
  newest.push_back(msg(22, kTalker, "c", 2002));
  newest.push_back(msg(23, kTalker, "d", 2003));
  poll();
  // The sound belongs to the poll, not to each message: messages 22 and 23 arrive together and
  // play it once.
  EXPECT_EQ(sounds, std::vector<std::string>{"RecvMsg.wav"});
  EXPECT_EQ(lines(c).back(), "    d");
  EXPECT_EQ(c->status_text(), "共 4 条消息");

  // Only the user's own new message: no sound.
  newest.push_back(msg(24, kMe, "e", 2004));
  poll();
  EXPECT_EQ(sounds.size(), 1u);
  EXPECT_EQ(lines(c).back(), "    e");

  // A status change alone redraws without a sound.
  newest[0]["msg_status"] = 1;
  poll();
  EXPECT_EQ(sounds.size(), 1u);
  // Status 1 replaces the text of message 20 in place. The number of messages stays the same, so a
  // poll has to compare more than the count.
  EXPECT_EQ(lines(c)[1], "    [消息已撤回]");

  // Older messages loaded with "加载更多" survive the next poll.
  c->on_load_more();
  ASSERT_TRUE(loaded(c));
  // The older page is asked for from the lowest number already loaded, which is 20.
  EXPECT_EQ(fake.requests_to(kMsgs).back().param("begin_seqno"), "20");
  // Five messages from 20 to 24 plus the older 10 and 11 make 7.
  EXPECT_EQ(c->messages().size(), 7u);
  newest.push_back(msg(25, kTalker, "f", 2005));
  poll();
  // The newest page does not contain 10 and 11, so a poll that replaced the list with its reply
  // would lose them. Merging gives 7 + 1 = 8, still in order.
  EXPECT_EQ(c->messages().size(), 8u);
  EXPECT_EQ(lines(c)[1], "    old1");
  EXPECT_EQ(lines(c).back(), "    f");
  EXPECT_EQ(sounds.size(), 2u);
}

// Goes through a typed message, an emote sent on its own, an emote put into the text and a refused
// send, all in one window.
TEST_F(MessagesWindow, SendClearsTheInputPlaysTheSentSoundAndEmotes) {
  fake.on("GET", kVc, kMsgs, Reply::json(batch({msg(1, kTalker, "hi", 100)})));
  fake.on("POST", kVc, kSend, Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json"));
  open(false);
  log_in();
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  EXPECT_FALSE(c->send_button()->IsEnabled());
  c->input()->SetValue(u8("   "));
  EXPECT_FALSE(c->send_button()->IsEnabled());
  c->input()->SetFocus();
  // Enter is a second way to send, so it needs the same check for blank text as the button.
  press(c, GDK_KEY_Return);
  EXPECT_EQ(fake.count(kSend), 0u);
  c->input()->SetValue(u8(" 你好 "));
  EXPECT_TRUE(c->send_button()->IsEnabled());
  c->on_send();
  ASSERT_TRUE(pump_until([&] { return fake.count(kSend) == 1 && c->input()->IsEmpty(); }));
  // The spaces around the text are cut off before sending.
  EXPECT_EQ(fake.requests_to(kSend)[0].param("msg[content]"), R"({"content":"你好"})");
  EXPECT_EQ(fake.requests_to(kSend)[0].param("msg[sender_uid]"), std::to_string(kMe));
  EXPECT_FALSE(c->send_button()->IsEnabled());
  EXPECT_EQ(sounds, std::vector<std::string>{"SentMsg.wav"});
  // The reload after the send.
  ASSERT_TRUE(loaded(c));

  // The flag decides what happens to the pick: true sends the emote as a message of its own, false
  // puts it into the input at the cursor.
  c->pick_emote = [] { return app::PickedEmote{"[doge]", true}; };
  c->on_select_emote();
  ASSERT_TRUE(pump_until([&] { return has_box("发送表情成功"); }));
  // The reload after it ends before the next step reads the status.
  ASSERT_TRUE(pump_until([&] { return fake.count(kMsgs) >= 3; }));
  // The request count comes first because loaded() may still be true from the previous load. The
  // three requests are the opening load and one reload after each of the two sends.
  ASSERT_TRUE(loaded(c));
  EXPECT_EQ(fake.requests_to(kSend)[1].param("msg[content]"), R"({"content":"[doge]"})");
  // Still the one sound of the typed message: an emote sent directly plays none.
  EXPECT_EQ(sounds.size(), 1u);
  c->pick_emote = [] { return app::PickedEmote{"[微笑]", false}; };
  c->input()->SetValue(u8("ab"));
  c->input()->SetInsertionPoint(1);
  c->on_select_emote();
  EXPECT_EQ(to_utf8(c->input()->GetValue()), "a[微笑]b");
  // Positions count characters, not UTF-8 bytes: the cursor at 1 plus the 4 characters of the
  // emote gives 5.
  EXPECT_EQ(c->input()->GetInsertionPoint(), 5);

  // A failed send keeps the text and enables the button again.
  fake.on("POST", kVc, kSend, Reply::envelope(21026, nullptr, "你已被对方拉黑"));
  c->input()->SetValue(u8("再见"));
  c->on_send();
  ASSERT_TRUE(pump_until([&] { return c->send_button()->IsEnabled(); }));
  EXPECT_EQ(to_utf8(c->input()->GetValue()), "再见");
  EXPECT_EQ(dialogs->boxes.back().first.rfind("发送失败: ", 0), 0u);
  EXPECT_EQ(c->status_text().rfind("发送失败: ", 0), 0u);
}

// "发送" pressed by Space is disabled while the send runs. Meanwhile the
// focus is on the input and keys work; when a failed send enables the
// button again the focus is back on it, unless a key moved it; after a
// send that worked (the button stays disabled) it stays where it went.
TEST_F(MessagesWindow, TheInputHasTheFocusWhileASendRuns) {
  fake.on("GET", kVc, kMsgs, Reply::json(batch({msg(1, kTalker, "hi", 100)})));
  // The reply stays back until release(), which leaves the window in the middle of a send for as
  // long as the checks need.
  HeldReply reply(Reply::envelope(21026, nullptr, "你已被对方拉黑"));
  fake.on("POST", kVc, kSend, reply.handler());
  open(false);
  log_in();
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  // The focus is read from GTK itself and compared as widgets, because wx and GTK can disagree
  // about it when a focused control is disabled.
  auto* window = GTK_WINDOW(c->GetHandle());
  auto* send = static_cast<GtkWidget*>(c->send_button()->GetHandle());
  auto* input = c->input()->GetConnectWidget();
  auto gtk_focus = [&] { return gtk_window_get_focus(window); };
  // Each case runs in the same window, so it starts by filling the input and focusing the button
  // again.
  struct Case {
    const char* name;
    bool key_meanwhile;  // Shift+Tab while the send runs
    bool sent;
  };
  const Case table[] = {
      {"failed send", false, false},
      {"failed send, a key meanwhile", true, false},
      {"sent", false, true},
  };
  int sends = 0;
  for (const auto& k : table) {
    SCOPED_TRACE(k.name);
    reply.hold(k.sent ? Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json")
                      : Reply::envelope(21026, nullptr, "你已被对方拉黑"));
    c->input()->SetValue(u8("你好"));
    c->send_button()->SetFocus();
    ASSERT_TRUE(pump_until([&] { return gtk_focus() == send; }));
    press(c, GDK_KEY_space);
    ++sends;
    // asked() counts over all cases, so it is compared with the running number of sends. From here
    // on the request is known to be held.
    ASSERT_TRUE(pump_until([&] { return reply.asked() == sends; }, 8000));
    EXPECT_FALSE(c->send_button()->IsEnabled());
    // A control of the window has the focus, for GTK and for wx alike.
    ASSERT_TRUE(pump_until([&] { return gtk_focus() == input; })) << "the input lacks the focus while the send runs";
    // For wx as for GTK.
    EXPECT_EQ(wxWindow::FindFocus(), c->input());
    // Where the focus is when the reply arrives: the input, unless the case presses a key.
    GtkWidget* meanwhile = input;
    if (k.key_meanwhile) {
      // Back from the field, to the control before it.
      press(c, GDK_KEY_ISO_Left_Tab, kShift);
      ASSERT_TRUE(pump_until([&] { return gtk_focus() != input && gtk_focus() != nullptr; }));
      meanwhile = gtk_focus();
    }
    reply.release();
    if (k.sent) {
      ASSERT_TRUE(pump_until([&] { return c->input()->IsEmpty(); }, 8000));
      ASSERT_TRUE(loaded(c));
      pump(50);
      EXPECT_FALSE(c->send_button()->IsEnabled());
      // After a send that worked the button stays disabled because the input is empty, so the
      // focus has no button to return to.
      EXPECT_EQ(gtk_focus(), meanwhile);
    } else {
      ASSERT_TRUE(pump_until([&] { return c->send_button()->IsEnabled(); }, 8000));
      // Only a focus the user has not moved goes back to the button.
      GtkWidget* expected = k.key_meanwhile ? meanwhile : send;
      EXPECT_TRUE(pump_until([&] { return gtk_focus() == expected; }));
      // Checks again a little later, so a focus that moves on after reaching the right place is
      // noticed.
      pump(50);
      EXPECT_EQ(gtk_focus(), expected);
    }
  }
}

TEST_F(MessagesWindow, PicturesFromALoopbackHost) {
  std::string png = png_bytes();
  fake.on("GET", "i0.hdslb.com", "/bfs/pic.png", Reply::text(png, "image/png"));
  fake.on("GET", "i0.hdslb.com", "/bfs/missing.png", Reply::status_only(404));
  fake.on("GET", "i0.hdslb.com", "/bfs/broken.png", Reply::text("not a picture", "image/png"));
  // Type 2 is a picture, with its address in the content. The sequence number serves as the time
  // stamp too.
  auto picture = [](std::int64_t seq, const std::string& url, int status = 0) {
    Json m = {{"sender_uid", kTalker}, {"msg_type", 2}, {"content", Json{{"url", url}}.dump()},
              {"msg_seqno", seq}, {"timestamp", seq}, {"msg_status", status}};
    return m;
  };
  fake.on("GET", kVc, kMsgs,
          Reply::json(batch({picture(1, "https://i0.hdslb.com/bfs/pic.png"),
                             picture(2, "https://i0.hdslb.com/bfs/missing.png"),
                             picture(3, "file:///etc/passwd"),
                             picture(4, "https://i0.hdslb.com/bfs/broken.png", 50)})));
  open(false);
  auto* c = conversation();
  ASSERT_TRUE(loaded(c));
  // Taken before anything is opened, as the baseline for the checks of leftover files.
  int before = temp_pictures();
  std::vector<wxSize> viewed;
  int files_while_viewing = -1;
  // The hook runs while the picture is being shown, the only moment at which the temporary file
  // should exist: before + 1 here, and before again afterwards.
  c->view_picture = [&](const wxImage& image) {
    viewed.push_back(image.GetSize());
    files_while_viewing = temp_pictures();
  };
  c->list()->SetSelection(1);
  c->list()->SetFocus();
  press(c, GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return !viewed.empty(); }));
  EXPECT_EQ(viewed[0], wxSize(40, 30));
  EXPECT_EQ(files_while_viewing, before + 1);
  EXPECT_EQ(temp_pictures(), before);
  auto fetch = fake.requests_to("/bfs/pic.png");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].header("Referer"), "https://message.bilibili.com/");
  EXPECT_EQ(fetch[0].header("Cookie"), "");

  // Picture n has its text at row 2 * n - 1, so rows 1, 3, 5 and 7 are the four pictures in order.
  c->list()->SetSelection(3);
  c->open_current_msg();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }));
  EXPECT_EQ(dialogs->boxes.back().first, "加载图片失败: HTTP 404");

  // An address that is not a web address ends in the load error; the local file must not reach the
  // viewer.
  c->list()->SetSelection(5);
  c->open_current_msg();
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() == 2; }));
  EXPECT_EQ(dialogs->boxes.back().first.rfind("加载图片失败: ", 0), 0u);

  // A picture past its time still opens with Enter; this one is no picture.
  c->list()->SetSelection(7);
  EXPECT_EQ(lines(c)[7], "    [图片已失效]");
  c->open_current_msg();
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() == 3; }));
  // The download worked but the bytes do not decode, which has its own text, unlike the "加载图片失败: "
  // of a failed download.
  EXPECT_EQ(dialogs->boxes.back().first, "图片加载失败");
  EXPECT_EQ(temp_pictures(), before);
  EXPECT_EQ(viewed.size(), 1u);
}

// Tests the background check for unread messages, with its notices and sounds recorded instead of
// shown and played. serve() sets what the service answers, and tick() runs one check to its end.
struct NotifierWindow : MessagesWindow {
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::string> notice_sounds;
  app::SocialFeature& social() { return frame->social(); }
  void prepare() {
    fake.get("/x/msgfeed/unread", Reply::sample("api.bilibili.com/x/msgfeed/unread.json"));
    open(false);
    log_in();
    social().notify = [this](const std::string& t, const std::string& m) { notices.emplace_back(t, m); };
    social().play = [this](const std::string& name) { notice_sounds.push_back(name); };
  }
  void tick() {
    // Counted before the check starts, so requests of earlier ticks do not satisfy the wait.
    size_t asked = fake.count("/x/web-interface/nav");
    social().on_msg_poll_timer();
    // Done when the last query of the check has been answered.
    pump_until([&] { return fake.count("/x/web-interface/nav") > asked; });
    // A check may rightly end without a notice, so there is no result to wait for; a fixed time
    // lets its remaining requests finish.
    pump(250);
  }
  // Puts the whole count into unfollow_unread and serves a single session, so a tick has one
  // candidate for a notice.
  void serve(std::int64_t unread, Json session) {
    fake.on("GET", kVc, kSingleUnread, Reply::envelope(0, {{"follow_unread", 0}, {"unfollow_unread", unread}}));
    fake.on("GET", kVc, kSessions, Reply::envelope(0, {{"session_list", Json::array({session})}}));
  }
  static Json session(std::int64_t ts, Json last, std::int64_t talker = 3) {
    return {{"talker_id", talker}, {"session_ts", ts}, {"last_msg", last}};
  }
};

// The checks build on each other through the last session time the feature remembers, so each new
// case needs a later time stamp.
TEST_F(NotifierWindow, TableOfChecks) {
  fake.on("GET", kVc, kCards, Reply::sample("api.vc.bilibili.com/account/v1/user/cards.json"));
  prepare();
  Json text = {{"msg_type", 1}, {"content", R"({"content":"在吗"})"}, {"sender_uid", 3}};
  // No unread messages: no conversation query.
  serve(0, session(1712305278098351, text));
  tick();
  // The unread count acts as a gate: at zero the sessions are not fetched at all.
  EXPECT_EQ(fake.count(kSessions), 0u);
  EXPECT_TRUE(notices.empty());

  serve(1, session(1712305278098351, text));
  tick();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], std::make_pair(std::string("私信 - 囧囧倉"), std::string("在吗")));
  EXPECT_EQ(notice_sounds, std::vector<std::string>{"RecvMsg.wav"});
  EXPECT_EQ(social().msg_last_session_ts(), 1712305278098351);

  // The same time stamp: nothing.
  tick();
  EXPECT_EQ(notices.size(), 1u);

  // The user's own last message: nothing, but the time stamp rises.
  serve(1, session(1712305278098400, {{"msg_type", 1}, {"content", "{}"}, {"sender_uid", kMe}}));
  tick();
  EXPECT_EQ(notices.size(), 1u);
  // The time must rise even without a notice, or the user's own message would be looked at again
  // on every tick.
  EXPECT_EQ(social().msg_last_session_ts(), 1712305278098400);

  // The cases cover a picture, a type without a text of its own and plain text that is not JSON,
  // which is shown as it is. Talker 77 has no card and is named by uid.
  struct Case {
    Json last;
    std::int64_t talker;
    std::string title, text;
  } cases[] = {
      {{{"msg_type", 2}, {"content", "{}"}, {"sender_uid", 3}}, 3, "私信 - 囧囧倉", "[图片]"},
      {{{"msg_type", 7}, {"content", R"({"title":"t"})"}, {"sender_uid", 3}}, 3, "私信 - 囧囧倉", "[新消息]"},
      {{{"msg_type", 1}, {"content", "plain"}, {"sender_uid", 77}}, 77, "私信 - 用户77", "plain"},
  };
  std::int64_t ts = 1712305278098500;
  for (const auto& c : cases) {
    // The time rises before use, giving ...501, ...502 and ...503. With an equal time the case
    // would count as already seen.
    serve(2, session(++ts, c.last, c.talker));
    tick();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), std::make_pair(c.title, c.text));
  }
  // One notice from the first message and three from the table; the ticks with no unread, a
  // repeated time and an own message add none.
  EXPECT_EQ(notices.size(), 4u);
  // One unread query a tick, the private-message one; no notice counters.
  EXPECT_EQ(fake.count(kSingleUnread), 7u);
  EXPECT_EQ(fake.count("/x/msgfeed/unread"), 0u);
}

TEST_F(NotifierWindow, LoggedOutTicksDoNothingAndTheTimerFollowsTheMenu) {
  open(false);
  social().notify = [this](const std::string& t, const std::string& m) { notices.emplace_back(t, m); };
  // Unread messages are waiting, so the silence below comes from the missing login and not from an
  // empty inbox.
  serve(5, session(99, {{"msg_type", 1}, {"content", "x"}, {"sender_uid", 3}}));
  size_t asked = fake.count("/x/web-interface/nav");
  social().on_msg_poll_timer();
  pump_until([&] { return fake.count("/x/web-interface/nav") > asked; });
  pump(200);
  EXPECT_EQ(fake.count(kSingleUnread), 0u);
  EXPECT_TRUE(notices.empty());

  // Other parts reach the timer through this port, so starting and stopping it here must show in
  // the feature's own state.
  auto* port = shell().ports.find<app::MessagePollPort>();
  ASSERT_NE(port, nullptr);
  ::testing::internal::CaptureStdout();
  port->start_msg_poll_timer();
  EXPECT_TRUE(social().msg_poll_running());
  port->stop_msg_poll_timer();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(social().msg_poll_running());
  EXPECT_NE(out.find("私信轮询定时器已启动"), std::string::npos);
  EXPECT_NE(out.find("私信轮询定时器已停止"), std::string::npos);
  EXPECT_NE(shell().ports.find<app::EmotePort>(), nullptr);
}

}  // namespace
}  // namespace vorlent::testing
