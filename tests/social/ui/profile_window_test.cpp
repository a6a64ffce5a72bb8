// The emote picker and the profile sheet under Xvfb against the fake service.
#include <wx/button.h>

#include "social/ui/emote_picker_dialog.h"
#include "social/ui/social_window.h"
#include "social/ui/user_info_dialog.h"
#include "support/key_answered_boxes.h"

namespace vorlent::testing {
namespace {

using app::EmoteLoadFailure;
using app::EmotePickerDialog;
using app::UserInfoDialog;

// Drives the emote picker and the profile sheet as real wx dialogs over the main window and checks
// what the user sees against what the fake service was asked. A test sets the fake's replies,
// opens the main window, creates a dialog and pumps the event loop until the dialog reports its
// replies, because they arrive while the loop runs. The fixture remembers the dialog shown last
// and tears it down before the window under it. Boxes are recorded instead of read from the
// screen, so their order and number are part of what is tested.
const char* kPanel = "/x/emote/user/panel/web";

// Owns no more than one dialog at a time through dlg. A test that destroys its dialog early must
// show another or set dlg to null, since TearDown calls Destroy on whatever is left there.
struct ProfileWindow : SocialWindow {
  wxDialog* dlg = nullptr;
  void TearDown() override {
    if (dlg) dlg->Destroy();
    // Destroy on a top-level wx window only queues the deletion. The loop has to turn once more so
    // that the dialog is gone before the base class takes the main window down.
    pump(50);
    SocialWindow::TearDown();
  }
  template <class D>
  D* show(D* d) {
    // Stored before Show, so that TearDown finds the dialog even if the test ends early.
    dlg = d;
    d->Show();
    focus(d);
    return d;
  }
};

TEST_F(ProfileWindow, EmotePickerKeepsThePanelOrderAndTheAnimatedFlag) {
  Json panel = sample_json("api.bilibili.com/x/emote/user/panel/web.json");
  // Only the first emote of the second package is changed to type 3. The picker flattens the
  // packages in order, and row 5 is the one later expected to be animated.
  panel["data"]["packages"][1]["emote"][0]["type"] = 3;
  fake.get(kPanel, Reply::json(panel));
  open(false);
  auto* picker = show(new EmotePickerDialog(frame, shell()));
  ASSERT_TRUE(pump_until([&] { return picker->loaded(); }));
  ASSERT_EQ(picker->list().row_count(), 9);
  EXPECT_EQ(to_utf8(picker->list().text(0, 0)), "[视频卫星]");
  EXPECT_EQ(to_utf8(picker->list().text(5, 0)), "[热词系列_知识增加]");
  EXPECT_EQ(fake.requests_to(kPanel)[0].param("business"), "reply");
  // Selecting alone chooses nothing; Enter on the row does.
  picker->list().select(5);
  // The selection and the focused row are set separately, and the keyboard focus follows further
  // down, so that Enter lands on row 5.
  picker->list().focus_row(5);
  pump(50);
  EXPECT_FALSE(picker->selected_emote);
  picker->list().set_focus();
  press(picker, GDK_KEY_Return);
  ASSERT_TRUE(picker->selected_emote);
  EXPECT_EQ(*picker->selected_emote, "[热词系列_知识增加]");
  EXPECT_TRUE(picker->selected_is_animated);
  EXPECT_EQ(picker->GetReturnCode(), wxID_OK);
}

// Opens three pickers in turn: one with no packages, one whose load fails with a box, and one
// whose load fails quietly. The recorded boxes add up across them, so the order matters.
TEST_F(ProfileWindow, EmotePickerWithoutPackagesOrWithAFailure) {
  fake.get(kPanel, Reply::envelope(0, Json::object()));
  open(false);
  auto* empty = show(new EmotePickerDialog(frame, shell()));
  ASSERT_TRUE(pump_until([&] { return empty->loaded(); }));
  EXPECT_EQ(empty->list().row_count(), 0);
  EXPECT_TRUE(dialogs->boxes.empty());
  // Choosing a row that does not exist must leave the result unset.
  empty->choose(0);
  EXPECT_FALSE(empty->selected_emote);
  EXPECT_FALSE(empty->selected_is_animated);
  dlg->Destroy();

  // Replaces the reply for the same path, so the next two pickers both get the service error.
  fake.get(kPanel, Reply::envelope(-101, nullptr, "账号未登录"));
  auto* failed = show(new EmotePickerDialog(frame, shell()));
  ASSERT_TRUE(pump_until([&] { return failed->loaded(); }));
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  // rfind with position 0 tests for a prefix: the error's own text may follow it.
  EXPECT_EQ(dialogs->boxes[0].first.rfind("加载表情包失败: ", 0), 0u);
  EXPECT_EQ(dialogs->boxes[0].second, "错误");
  dlg->Destroy();

  // The player's danmaku input: the list stays empty with a diagnostic line.
  ::testing::internal::CaptureStdout();
  auto* quiet = show(new EmotePickerDialog(frame, shell(), EmoteLoadFailure::Quiet));
  ASSERT_TRUE(pump_until([&] { return quiet->loaded(); }));
  // Ends the capture, so it must come after the load has finished and the diagnostic line is
  // written.
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Still the one box of the picker before: the quiet failure added none.
  EXPECT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(quiet->list().row_count(), 0);
  EXPECT_NE(out.find("加载表情包失败: "), std::string::npos) << out;
}

// Runs the card of another user first and the own sheet second, on one login.
TEST_F(ProfileWindow, FailedCountsFollowToggleAndVipClaims) {
  // Three kinds of failure: a service code for the followings, a bare HTTP 500 for the fans and a
  // service code for the videos. The first two must show as failed, while the video count falls
  // back to 0.
  fake.get("/x/relation/followings", Reply::envelope(22115, nullptr, "用户已设置隐私"));
  fake.get("/x/relation/fans", Reply::status_only(500));
  fake.get("/x/space/wbi/arc/search", Reply::envelope(-412, nullptr, "请求被拦截"));
  fake.with_wbi_keys();
  Json relation = sample_json("api.bilibili.com/x/relation.json");
  // Attribute 6 must count as followed: the button then offers to unfollow, and the toggle sends
  // act 2.
  relation["data"]["attribute"] = 6;
  fake.get("/x/relation", Reply::json(relation));
  fake.post("/x/relation/modify", Reply::sample("api.bilibili.com/x/relation/modify.json"));
  open(false);
  log_in();
  Json card = {{"mid", 2}, {"uname", "碧诗"}, {"level_info", {{"current_level", 6}}}};
  // Built but not yet shown, and no event is pumped before the checks below, so they see the state
  // from the constructor alone.
  auto* sheet = new UserInfoDialog(frame, shell(), card, /*show_follow_button=*/true);
  // Before any answer: the record's own text and a waiting button.
  EXPECT_NE(sheet->text().find("关注数: 加载中..."), std::string::npos);
  EXPECT_EQ(to_utf8(sheet->follow_button()->GetLabel()), "加载中...");
  EXPECT_FALSE(sheet->follow_button()->IsEnabled());
  show(sheet);
  ASSERT_TRUE(pump_until([&] { return sheet->counts_loaded(); }, 8000));
  EXPECT_NE(sheet->text().find("关注数: 获取失败\n粉丝数: 获取失败\n投稿视频: 0"), std::string::npos)
      << sheet->text();
  EXPECT_EQ(fake.requests_to("/x/relation/followings")[0].param("ps"), "1");
  // Waited for apart from the counts, because the button depends on the relation reply and not on
  // the three counts.
  ASSERT_TRUE(pump_until([&] { return sheet->follow_button()->IsEnabled(); }));
  EXPECT_EQ(to_utf8(sheet->follow_button()->GetLabel()), "取消关注");

  sheet->on_toggle_follow();
  // Read straight after the call with no pump between, so the busy label must be set before the
  // request is answered.
  EXPECT_EQ(to_utf8(sheet->follow_button()->GetLabel()), "处理中...");
  ASSERT_TRUE(pump_until([&] { return has_box("已取消关注 碧诗"); }));
  // Gives the sheet time to restore its button after the box was recorded.
  pump(30);
  auto modify = fake.requests_to("/x/relation/modify");
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].param("act"), "2");
  EXPECT_EQ(modify[0].param("fid"), "2");
  EXPECT_EQ(to_utf8(sheet->follow_button()->GetLabel()), "关注UP主");
  EXPECT_TRUE(sheet->follow_button()->IsEnabled());
  dlg->Destroy();
  // The next sheet is not shown yet. Without this, a test ending before then would have TearDown
  // destroy the same dialog twice.
  dlg = nullptr;

  // The own sheet: the four claims, the first already taken today.
  fake.post("/x/vip/experience/add", Reply::sample("api.bilibili.com/x/vip/experience/add.error.json"));
  fake.post("/x/vip/privilege/receive", Reply::sample("api.bilibili.com/x/vip/privilege/receive.json"));
  Json me = sample_json("api.bilibili.com/x/web-interface/nav.json")["data"];
  auto* own = show(new UserInfoDialog(frame, shell(), me, false, /*is_self=*/true));
  EXPECT_EQ(own->follow_button(), nullptr);
  own->on_daily_signin();
  EXPECT_EQ(to_utf8(own->vip_button()->GetLabel()), "执行中...");
  ASSERT_TRUE(pump_until([&] { return own->vip_button()->IsEnabled(); }, 8000));
  // The unfollow box from the first half is still recorded, so the claims' box is the last one and
  // not the first.
  std::string result = dialogs->boxes.back().first;
  EXPECT_EQ(dialogs->boxes.back().second, "任务完成");
  // The error reply to the experience claim must appear as a ticked line, since it means already
  // taken. It comes first in the report.
  EXPECT_EQ(result.rfind("大会员任务执行结果:\n\n✓ 今日已领取经验\n", 0), 0u) << result;
  // Three privilege claims and the one experience claim make up the four.
  EXPECT_EQ(fake.count("/x/vip/privilege/receive"), 3u);
  EXPECT_EQ(to_utf8(own->vip_button()->GetLabel()), "大会员签到");
}

struct BusyButtonCase {
  const char* name;
  bool own_sheet;  // the VIP claims of the own sheet, else the follow toggle of a card
  const char* box_title;
};

// The button pressed by key loses the focus while its work runs; once the
// box has closed, it has the focus again and the next key reaches it.
TEST_F(ProfileWindow, TheButtonPressedHasTheFocusAgainAfterItsBox) {
  fake.with_wbi_keys();
  fake.get("/x/relation", Reply::envelope(0, Json{{"attribute", 0}}));
  fake.post("/x/relation/modify", Reply::sample("api.bilibili.com/x/relation/modify.json"));
  fake.post("/x/vip/experience/add", Reply::sample("api.bilibili.com/x/vip/experience/add.error.json"));
  fake.post("/x/vip/privilege/receive", Reply::sample("api.bilibili.com/x/vip/privilege/receive.json"));
  open(false);
  log_in();
  auto boxes = std::make_shared<KeyAnsweredBoxes>();
  // From here on boxes go to this object and not to the fixture's dialogs, so the checks below
  // read boxes->boxes.
  shell().dialogs = boxes;
  const BusyButtonCase table[] = {
      {"follow toggle", false, "成功"},
      {"VIP claims", true, "任务完成"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, because the round number is compared with the number of boxes.
    boxes->boxes.clear();
    Json me = sample_json("api.bilibili.com/x/web-interface/nav.json")["data"];
    Json card = {{"mid", 2}, {"uname", "碧诗"}};
    auto* sheet = show(c.own_sheet ? new UserInfoDialog(frame, shell(), me, false, true)
                                   : new UserInfoDialog(frame, shell(), card, true));
    wxButton* button = c.own_sheet ? sheet->vip_button() : sheet->follow_button();
    ASSERT_TRUE(pump_until([&] { return button->IsEnabled() && sheet->counts_loaded(); }, 8000));
    const std::string label = to_utf8(button->GetLabel());
    auto* gtk_button = static_cast<GtkWidget*>(button->GetHandle());
    // Asks GTK itself which widget of the sheet has the focus. wx's own answer is checked
    // separately, as the two can differ.
    auto gtk_focus = [&] { return gtk_window_get_focus(GTK_WINDOW(sheet->GetHandle())); };
    button->SetFocus();
    ASSERT_TRUE(pump_until([&] { return gtk_focus() == gtk_button; }));

    // One round would only show that the focus came back. The second key press proves that it is
    // usable: round 2 needs a second box, which comes only if the space key reached the button.
    for (int round = 1; round <= 2; ++round) {
      press(sheet, GDK_KEY_space);
      ASSERT_TRUE(pump_until([&] { return boxes->boxes.size() == static_cast<size_t>(round) &&
                                          button->IsEnabled(); }, 8000));
      EXPECT_EQ(boxes->boxes.back().second, c.box_title);
      // Polled, since the focus may return a little after the button is enabled again.
      EXPECT_TRUE(pump_until([&] { return gtk_focus() == gtk_button; })) << "round " << round;
      EXPECT_EQ(wxWindow::FindFocus(), button);
    }
    if (!c.own_sheet) {
      // Followed, then unfollowed: the second key reached the button.
      EXPECT_EQ(boxes->boxes[0].first, "已关注 碧诗");
      EXPECT_EQ(boxes->boxes[1].first, "已取消关注 碧诗");
      // Attribute 0 starts as not followed, so two toggles lead back to the first label.
      EXPECT_EQ(to_utf8(button->GetLabel()), label);
    }
    dlg->Destroy();
    dlg = nullptr;
    // Lets the queued deletion run before the next sheet is built.
    pump(50);
  }
}

TEST_F(ProfileWindow, SendMessageNeedsTheLoginAndOpensTheConversation) {
  open(false);
  // The card carries no name, so the conversation must open with the one made from the mid, 用户2.
  Json card = {{"mid", 2}};
  auto* sheet = show(new UserInfoDialog(frame, shell(), card, true));
  std::vector<std::string> opened;
  sheet->open_conversation = [&](std::int64_t talker, const std::string& name, std::int64_t me,
                                 const std::string& my_name) {
    opened.push_back(std::to_string(talker) + " " + name + " " + std::to_string(me) + " " + my_name);
  };
  sheet->on_send_message();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }));
  EXPECT_EQ(dialogs->boxes[0].first, "获取用户信息失败: 账号未登录");
  EXPECT_TRUE(opened.empty());
  log_in();
  sheet->on_send_message();
  ASSERT_TRUE(pump_until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "2 用户2 293793435 社会易姐QwQ");
  // Without a mid nothing is asked.
  dlg->Destroy();
  // Makes the final count of relation requests cover the nameless sheet alone.
  fake.clear_log();
  auto* nameless = show(new UserInfoDialog(frame, shell(), Json::object(), true));
  nameless->on_toggle_follow();
  EXPECT_EQ(dialogs->boxes.back().first, "无法获取UP主信息");
  nameless->on_send_message();
  EXPECT_EQ(dialogs->boxes.back().first, "无法获取用户信息");
  // Time for a wrongly sent request to reach the fake before the count is read.
  pump(100);
  EXPECT_EQ(to_utf8(nameless->follow_button()->GetLabel()), "加载中...");
  EXPECT_EQ(fake.count("/x/relation"), 0u);
}

}  // namespace
}  // namespace vorlent::testing
