// Where the focus goes, as a user hears it through the real Orca and
// speech-dispatcher: where a conversation opens, after a message is sent,
// and in a row's context menu; and the conversation's work under way, heard
// only while it is so.
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>
#include <vector>

#include "support/heard_window.h"
#include "comment_page.h"
#include "social/ui/comments_dialog.h"
#include "social/ui/message_detail_dialog.h"
#include "social/ui/social_feature.h"

namespace vorlent::testing {
namespace {

struct HeardSocial : HeardWindow {
  // The conversation with "对方" holding `messages`, shown and given the
  // X focus at `*shown`.
  app::MessageDetailDialog* open_conversation(const Json& messages, double* shown) {
    const char* vc = "api.vc.bilibili.com";
    fake.on("GET", vc, "/session_svr/v1/session_svr/update_ack", Reply::envelope(0));
    fake.on("GET", vc, "/svr_sync/v1/svr_sync/fetch_session_msgs",
            Reply::json({{"code", 0}, {"data", {{"messages", messages}, {"has_more", 0}}}}));
    if (!open(false)) return nullptr;
    log_in();
    auto* c = new app::MessageDetailDialog(frame, shell(), 2239814, "对方", 293793435, "我");
    c->play = [](const std::string&) {};
    c->Show();
    *shown = orca.now();
    EXPECT_TRUE(orca.focus(c));
    return c;
  }
};

Json text_message(std::int64_t seq, std::int64_t sender, const std::string& text, std::int64_t ts) {
  return {{"sender_uid", sender}, {"msg_type", 1},     {"content", Json{{"content", text}}.dump()},
          {"msg_seqno", seq},     {"timestamp", ts}, {"msg_status", 0}};
}

// "早上好" from me, then "[口罩]" from 对方 a minute later.
Json greetings() {
  return {text_message(1, 293793435, "早上好", 1780000000), text_message(2, 2239814, "[口罩]", 1780000060)};
}

// A message's text line is heard with who wrote it and when, where the
// conversation puts the focus as it opens and after a step back onto it.
TEST_F(HeardSocial, AMessageIsHeardWithItsSender) {
  double t = 0;
  auto* c = open_conversation(greetings(), &t);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(pump_until([&] { return !c->loading() && c->list()->GetCount() == 4; }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_heard(kOrca, "[口罩]", t));
  ASSERT_TRUE(orca.wait_quiet());
  const std::string header = ui::to_utf8(c->list()->GetString(2));
  ASSERT_EQ(header.rfind("对方 ", 0), 0u) << header;
  auto heard_with_sender = [&](double since) {
    for (const Utterance& u : orca.heard(since))
      if (u.speaker == kOrca && u.whole() && u.text.find("[口罩]") != std::string::npos)
        return u.text.find(header) != std::string::npos && u.text.find("    [口罩]") == std::string::npos;
    return false;
  };
  EXPECT_TRUE(heard_with_sender(t)) << orca.report(t);

  t = orca.now();
  orca.type(GDK_KEY_Up);
  ASSERT_TRUE(orca.wait_heard(kOrca, header, t));
  ASSERT_TRUE(orca.wait_quiet());
  t = orca.now();
  orca.type(GDK_KEY_Down);
  ASSERT_TRUE(orca.wait_heard(kOrca, "[口罩]", t));
  EXPECT_TRUE(heard_with_sender(t)) << orca.report(t);
  c->Destroy();
}

// "发送" pressed by Space stays disabled after the send (the field is
// empty): the input has the focus and is read, and the next Space writes
// there instead of reaching "关闭". The field is cleared as the focus comes
// to it, its caret moving back from the end of what was typed.
TEST_F(HeardSocial, TheInputHasTheFocusAfterASentMessage) {
  fake.on("POST", "api.vc.bilibili.com", "/web_im/v1/web_im/send_msg",
          Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json"));
  double t = 0;
  auto* c = open_conversation(Json::array(), &t);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(orca.wait_heard(kOrca, "与 对方 的对话", t));
  ASSERT_TRUE(pump_until([&] { return !c->loading(); }, OrcaSession::kWaitMs));
  orca.speak_at_real_pace();
  c->input()->SetValue(u8("你好"));
  c->input()->SetInsertionPointEnd();  // as after typing it
  c->send_button()->SetFocus();
  ASSERT_TRUE(orca.wait_quiet());
  t = orca.now();
  orca.type(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return c->input()->IsEmpty(); }, OrcaSession::kWaitMs));
  EXPECT_TRUE(orca.wait_heard(kOrca, "输入", t));
  EXPECT_EQ(wxWindow::FindFocus(), c->input());
  ASSERT_TRUE(orca.wait_quiet());
  for (const Utterance& u : orca.heard(t))
    EXPECT_EQ(u.text.find("关闭"), std::string::npos) << orca.report(t);
  orca.type(GDK_KEY_space);
  EXPECT_TRUE(pump_until([&] { return c->input()->GetValue() == " "; }, OrcaSession::kWaitMs));
  EXPECT_TRUE(c->IsShown());
  c->Destroy();
}

// What the program said of `part` since `since` that a user heard: a text
// said whole, or one begun at or after `over`, when the work it told of was
// over. A text cut as it began, by the news that replaced it, is not heard.
std::vector<Utterance> heard_of(const OrcaSession& orca, const std::string& part, double since, double over) {
  std::vector<Utterance> out;
  for (const Utterance& u : orca.heard(since))
    if (u.speaker == kProgram && u.text.find(part) != std::string::npos && (u.whole() || u.begin >= over))
      out.push_back(u);
  return out;
}

// The messages come at once as the conversation opens: its "加载中..." has
// stopped being true within a moment and is never heard, neither whole nor
// once the messages are shown; the count, what the load found, is.
TEST_F(HeardSocial, AConversationsLoadIsNotHeardOnceItsMessagesAreShown) {
  orca.speak_at_real_pace();
  // The load begins as the window is made, before it is shown.
  const double made = orca.now();
  double t = 0;
  auto* c = open_conversation(greetings(), &t);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(pump_until([&] { return !c->loading() && c->list()->GetCount() == 4; }, OrcaSession::kWaitMs));
  const double shown = orca.now();
  EXPECT_TRUE(orca.wait_heard(kProgram, "共 2 条消息", made, 3 * OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_TRUE(heard_of(orca, "加载中", made, shown).empty()) << orca.report(made);
  c->Destroy();
}

// "发送": the send, the reload and its count follow within a moment, and
// only where the conversation ends up is heard, not the steps it passed.
TEST_F(HeardSocial, AfterASendOnlyTheConversationsLastStateIsHeard) {
  fake.on("POST", "api.vc.bilibili.com", "/web_im/v1/web_im/send_msg",
          Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json"));
  orca.speak_at_real_pace();
  const double made = orca.now();
  double t = 0;
  auto* c = open_conversation(greetings(), &t);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(orca.wait_heard(kProgram, "共 2 条消息", made, 3 * OrcaSession::kWaitMs));
  c->input()->SetValue(u8("你好"));
  c->send_button()->SetFocus();
  ASSERT_TRUE(orca.wait_quiet());
  t = orca.now();
  orca.type(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return c->input()->IsEmpty() && !c->loading(); }, OrcaSession::kWaitMs));
  const double over = orca.now();
  EXPECT_TRUE(orca.wait_heard(kProgram, "共 2 条消息", t, 3 * OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_TRUE(heard_of(orca, "发送中", t, over).empty()) << orca.report(t);
  EXPECT_TRUE(heard_of(orca, "加载中", t, over).empty()) << orca.report(t);
  EXPECT_EQ(fake.count("/web_im/v1/web_im/send_msg"), 1u);
  c->Destroy();
}

// Runs `act` inside the list menu's own loop once it is shown, then takes
// the menu down if `act` left it open.
class WhenMenu {
 public:
  WhenMenu(app::SocialFeature& social, std::function<void()> act) {
    timer_.Bind(wxEVT_TIMER, [this, &social, act](wxTimerEvent&) {
      wxMenu* menu = social.open_menu();
      if (!menu) return;
      timer_.Stop();
      act();
      GtkWidget* popup = menu->m_menu;
      if (!pump_until([&] { return !gtk_widget_get_visible(popup); }, OrcaSession::kWaitMs))
        gtk_menu_popdown(GTK_MENU(popup));
    });
    timer_.Start(20);
  }

 private:
  wxTimer timer_;
};

// The Menu key and Shift+F10 open the row's menu on its first entry, read
// at once, without a Down first.
TEST_F(HeardSocial, TheContextMenuOpensOnItsFirstEntry) {
  open_home();
  const struct {
    const char* name;
    unsigned key;
    int modifiers;
  } table[] = {{"Menu", GDK_KEY_Menu, kNone}, {"Shift+F10", GDK_KEY_F10, kShift}};
  for (const auto& k : table) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    bool shown = false;
    WhenMenu when(frame->social(), [&] {
      shown = true;
      EXPECT_TRUE(orca.wait_heard(kOrca, "打开", t));
      EXPECT_TRUE(orca.wait_quiet());
      orca.type(GDK_KEY_Escape);
    });
    orca.type(k.key, k.modifiers);
    ASSERT_TRUE(pump_until([&] { return shown && !frame->social().open_menu(); }, OrcaSession::kWaitMs));
    EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", t));
  }
}

// Runs `act` once a comments window is shown (inside its own modal loop).
class WhenComments {
 public:
  explicit WhenComments(std::function<void(app::CommentsDialog*)> act) {
    timer_.Bind(wxEVT_TIMER, [this, act](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<app::CommentsDialog*>(w);
        if (!dlg || !dlg->IsShown()) continue;
        timer_.Stop();
        act(dlg);
        return;
      }
    });
    timer_.Start(20);
  }

 private:
  wxTimer timer_;
};

// "查看评论" in a row's menu opens the comments over the main window, which a
// window manager gives the focus. The menu's closing gives the main window
// the focus back for a moment, once the comments' count was asked, and then
// the window manager the comments window again. The count is heard once,
// whole: a window active for a moment makes nothing stale.
TEST_F(HeardSocial, TheCommentsCountIsHeardAfterTheRowMenuCloses) {
  fake.get("/x/v2/reply", Reply::json(comment_page(5)));
  open_home();
  orca.speak_at_real_pace();
  ASSERT_TRUE(orca.wait_quiet());
  const double t = orca.now();
  bool chosen = false;
  WhenMenu menu(frame->social(), [&] {
    EXPECT_TRUE(orca.wait_heard(kOrca, "打开", t));
    // 视频信息 → its submenu → 查看评论.
    orca.type(GDK_KEY_Down);
    EXPECT_TRUE(orca.wait_heard(kOrca, "视频信息", t));
    orca.type(GDK_KEY_Right);
    EXPECT_TRUE(orca.wait_heard(kOrca, "查看详细信息", t));
    orca.type(GDK_KEY_Down);
    EXPECT_TRUE(orca.wait_heard(kOrca, "查看评论", t));
    orca.type(GDK_KEY_Return);
    chosen = true;
  });
  double closed = 0;
  bool done = false;
  WhenComments comments([&](app::CommentsDialog* dlg) {
    closed = orca.now();
    EXPECT_TRUE(orca.focus(dlg));
    EXPECT_TRUE(pump_until([&] { return dlg->status_text() == "共 5 条评论"; }, OrcaSession::kWaitMs));
    EXPECT_TRUE(orca.focus(frame));
    EXPECT_TRUE(orca.focus(dlg));
    EXPECT_TRUE(orca.heard_once(kProgram, "共 5 条评论", closed)) << orca.report(closed);
    dlg->EndModal(wxID_CANCEL);
    done = true;
  });
  orca.type(GDK_KEY_Menu);
  ASSERT_TRUE(pump_until([&] { return chosen && done; }, 4 * OrcaSession::kWaitMs)) << orca.report(t);
}

}  // namespace
}  // namespace vorlent::testing
