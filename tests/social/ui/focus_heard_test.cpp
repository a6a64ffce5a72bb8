// Where the focus goes, as a user hears it through the real Orca and
// speech-dispatcher: after a message is sent, and in a row's context menu.
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>

#include "support/heard_window.h"
#include "social/ui/message_detail_dialog.h"
#include "social/ui/social_feature.h"

namespace vorlent::testing {
namespace {

using HeardSocial = HeardWindow;

// "发送" pressed by Space stays disabled after the send (the field is
// empty): the input has the focus and is read, and the next Space writes
// there instead of reaching "关闭".
TEST_F(HeardSocial, TheInputHasTheFocusAfterASentMessage) {
  const char* vc = "api.vc.bilibili.com";
  fake.on("GET", vc, "/session_svr/v1/session_svr/update_ack", Reply::envelope(0));
  fake.on("GET", vc, "/svr_sync/v1/svr_sync/fetch_session_msgs",
          Reply::json({{"code", 0}, {"data", {{"messages", Json::array()}, {"has_more", 0}}}}));
  fake.on("POST", vc, "/web_im/v1/web_im/send_msg",
          Reply::sample("api.vc.bilibili.com/web_im/v1/web_im/send_msg.json"));
  ASSERT_TRUE(open(false));
  log_in();
  auto* c = new app::MessageDetailDialog(frame, shell(), 2239814, "对方", 293793435, "我");
  c->play = [](const std::string&) {};
  c->Show();
  double t = orca.now();
  ASSERT_TRUE(orca.focus(c));
  ASSERT_TRUE(orca.wait_heard(kOrca, "与 对方 的对话", t));
  ASSERT_TRUE(pump_until([&] { return !c->loading(); }, OrcaSession::kWaitMs));
  c->input()->SetValue(u8("你好"));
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

}  // namespace
}  // namespace vorlent::testing
