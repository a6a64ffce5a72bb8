// What a user hears from the comments window, through the real Orca and
// speech-dispatcher.
#include <wx/textctrl.h>

#include <string>

#include "social/ui/comments_dialog.h"
#include "social/ui/emote_input.h"
#include "social/ui/emote_picker_dialog.h"
#include "support/heard_window.h"
#include "comment_page.h"

namespace vorlent::testing {
namespace {

using app::CommentsDialog;

struct HeardComments : HeardWindow {
  CommentsDialog* dlg = nullptr;

  // The window over the main window, with its first page `delay_ms` late.
  void open_comments(int delay_ms = 0, const Json& first_page = comment_page(5)) {
    Reply page = Reply::json(first_page);
    page.delay = std::chrono::milliseconds(delay_ms);
    fake.get("/x/v2/reply", page);
    ASSERT_TRUE(open(false));
    dlg = new CommentsDialog(frame, shell(), 170001, "视频");
    dlg->Show();
    ASSERT_TRUE(orca.focus(dlg));
  }
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
    HeardWindow::TearDown();
  }
};

// The page lands while Orca reads the window: the count is heard whole
// beside Orca's reading of the first row, neither cutting the other.
TEST_F(HeardComments, TheCountOfALoadIsHeardBesideTheFocusedRow) {
  open_comments(1500);
  const double t = orca.now();
  ASSERT_TRUE(orca.wait_heard(kOrca, "评论0", t));
  EXPECT_TRUE(orca.heard_once(kProgram, "共 5 条评论", t));
  EXPECT_TRUE(orca.never_cut(t, kProgram));
}

// Enter on the first comment opens its thread on its first reply: the
// reply is read first and whole (not only the name in its first cell), its
// counts with what they count, and then the thread as the thread, by its
// heading and its count. The program does not say the count again: said
// after Orca's reading, it was lost to the next key.
TEST_F(HeardComments, AThreadOpenedFromTheFirstRowIsReadAsTheThread) {
  fake.get("/x/v2/reply/reply",
           Reply::json({{"code", 0},
                        {"data", {{"page", {{"count", 1}}},
                                  {"replies", Json::array({{{"rpid", 900},
                                                            {"root", 100},
                                                            {"member", {{"uname", "回复者"}, {"mid", 9}}},
                                                            {"content", {{"message", "第一条回复"}}},
                                                            {"count", 0},
                                                            {"like", 41},
                                                            {"ctime", 1646205507}}})}}}}));
  Json page = comment_page(5);
  page["data"]["replies"][0]["count"] = 1;
  const double shown = orca.now();
  open_comments(0, page);
  ASSERT_TRUE(orca.wait_heard(kOrca, "评论0", shown));
  ASSERT_TRUE(pump_until([&] { return !dlg->busy(); }));
  ASSERT_EQ(dlg->list().selected_index(), 0);
  ASSERT_TRUE(orca.wait_quiet());
  orca.speak_at_real_pace();
  const double t = orca.now();
  orca.type(GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return dlg->depth() == 1u && !dlg->busy(); }, OrcaSession::kWaitMs));
  EXPECT_TRUE(orca.wait_heard(kOrca, "第一条回复", t));
  EXPECT_TRUE(orca.wait_heard(kOrca, "41 赞", t));
  EXPECT_TRUE(orca.wait_heard(kOrca, "0 条回复", t));
  ASSERT_TRUE(orca.wait_quiet());
  std::string last_cell;
  for (int c = 0; c < dlg->list().column_count(); ++c)
    if (const wxString text = dlg->list().text(0, c); !text.empty()) last_cell = text.ToStdString(wxConvUTF8);
  EXPECT_TRUE(orca.heard_in_full_after(kOrca, "楼中楼 共 1 条回复", last_cell, t)) << "the reply, then the thread";
  EXPECT_TRUE(orca.heard_times(kOrca, "评论列表", 0, t)) << "not read as the comment list";
  EXPECT_TRUE(orca.heard_times(kProgram, "共 1 条回复", 0, t)) << "the count is Orca's to read";

  // Back up a level: the comment list, by its own name again.
  const double back = orca.now();
  orca.type(GDK_KEY_BackSpace);
  ASSERT_TRUE(pump_until([&] { return dlg->depth() == 0u && !dlg->busy(); }, OrcaSession::kWaitMs));
  EXPECT_TRUE(orca.wait_heard(kOrca, "评论列表", back));
  EXPECT_TRUE(orca.wait_heard(kOrca, "1 条回复", back)) << "the first comment's count of replies";
}

// "发送" twice against the same error: the second failure is heard too.
// (A network failure: no box says it, the program does.)
TEST_F(HeardComments, TheSameFailureTwiceIsHeardTwice) {
  fake.post("/x/v2/reply/add", Reply::json({{"code", 99999}, {"message", "connection lost upstream"}}));
  open_comments();
  ASSERT_TRUE(pump_until([&] { return !dlg->busy(); }));
  dlg->input()->SetValue(u8("好"));
  dlg->input()->SetFocus();
  ASSERT_TRUE(orca.wait_quiet());
  const double t = orca.now();
  orca.type(GDK_KEY_Return);
  ASSERT_TRUE(orca.wait_heard(kProgram, "发表评论失败", t));
  ASSERT_TRUE(orca.wait_quiet());
  orca.type(GDK_KEY_Return);
  EXPECT_TRUE(orca.heard_times(kProgram, "发表评论失败", 2, t));
  EXPECT_EQ(fake.count("/x/v2/reply/add"), 2u);
}

// "表情" opens the picker over the comments: it is read by its own title
// and its list, not by the comments' status line before it; the emote
// chosen lands in the input, whose whole text is read.
TEST_F(HeardComments, TheEmotePickerIsReadByItsTitleAndTheEmoteWhole) {
  fake.get("/x/emote/user/panel/web", Reply::sample("api.bilibili.com/x/emote/user/panel/web.json"));
  const double shown = orca.now();
  open_comments();
  ASSERT_TRUE(orca.wait_heard(kOrca, "评论0", shown));
  ASSERT_TRUE(pump_until([&] { return !dlg->busy(); }));
  ASSERT_EQ(dlg->status_text(), "共 5 条评论");
  std::string emote;
  double t = 0;
  dlg->pick_emote = [&]() -> std::optional<app::PickedEmote> {
    app::EmotePickerDialog picker(dlg, shell());
    wxTheApp->CallAfter([&] {
      const double opened = orca.now();
      // As a window manager gives a new window the focus.
      EXPECT_TRUE(orca.focus(&picker));
      EXPECT_TRUE(pump_until([&] { return picker.loaded(); }));
      EXPECT_TRUE(orca.wait_heard(kOrca, "表情列表", opened));
      EXPECT_TRUE(orca.wait_quiet());
      EXPECT_TRUE(orca.wait_heard(kOrca, "选择表情", opened, 0));
      EXPECT_TRUE(orca.heard_times(kOrca, "共 5 条评论", 0, opened));
      if (picker.entries().empty()) {
        ADD_FAILURE() << "no emotes";
        picker.EndModal(wxID_CANCEL);
        return;
      }
      emote = picker.entries().front().text;
      t = orca.now();
      orca.type(GDK_KEY_Return);
    });
    if (picker.ShowModal() != wxID_OK || !picker.selected_emote) return std::nullopt;
    return app::PickedEmote{*picker.selected_emote, picker.selected_is_animated};
  };
  dlg->input()->SetFocus();
  ASSERT_TRUE(orca.wait_quiet());
  dlg->CallAfter([this] { dlg->on_emote(); });
  ASSERT_TRUE(pump_until([&] { return !dlg->input()->GetValue().empty(); }, 2 * OrcaSession::kWaitMs));
  ASSERT_EQ(app::to_utf8(dlg->input()->GetValue()), emote);
  ASSERT_TRUE(orca.wait_heard(kOrca, "发表评论", t));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_TRUE(orca.heard_in_full_after(kOrca, emote, "发表评论", t)) << "the input's text, after its name";
}

}  // namespace
}  // namespace vorlent::testing
