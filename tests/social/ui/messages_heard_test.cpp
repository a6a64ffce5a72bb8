// What a user hears of a private conversation, through the real Orca and
// speech-dispatcher.
#include <wx/listbox.h>

#include "support/heard_window.h"
#include "social/ui/message_detail_dialog.h"

namespace vorlent::testing {
namespace {

using HeardMessages = HeardWindow;

Json text_message(std::int64_t seq, std::int64_t sender, const std::string& text, std::int64_t ts) {
  return {{"sender_uid", sender}, {"msg_type", 1},     {"content", Json{{"content", text}}.dump()},
          {"msg_seqno", seq},     {"timestamp", ts}, {"msg_status", 0}};
}

// A message's text line is heard with who wrote it and when, where the
// conversation puts the focus as it opens and after a step back onto it.
TEST_F(HeardMessages, AMessageIsHeardWithItsSender) {
  const char* vc = "api.vc.bilibili.com";
  fake.on("GET", vc, "/session_svr/v1/session_svr/update_ack", Reply::envelope(0));
  const Json messages = {text_message(1, 293793435, "早上好", 1780000000),
                         text_message(2, 2239814, "[口罩]", 1780000060)};
  fake.on("GET", vc, "/svr_sync/v1/svr_sync/fetch_session_msgs",
          Reply::json({{"code", 0},
                       {"data", {{"messages", messages}, {"has_more", 0}, {"min_seqno", 1}, {"max_seqno", 2}}}}));
  ASSERT_TRUE(open(false));
  log_in();
  auto* c = new app::MessageDetailDialog(frame, shell(), 2239814, "对方", 293793435, "我");
  c->play = [](const std::string&) {};
  c->Show();
  double t = orca.now();
  ASSERT_TRUE(orca.focus(c));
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

}  // namespace
}  // namespace vorlent::testing
