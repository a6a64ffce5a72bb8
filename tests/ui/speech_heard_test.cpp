// When a window's texts are heard beside the real Orca and speech-dispatcher,
// both at a real voice's pace: a status only while it is current, nothing of
// ours past a key, nothing stale after the window's box or its closing.
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/button.h>

#include <string>

#include "support/heard_window.h"
#include "support/orca_answered_boxes.h"
#include "ui/announcer.h"

namespace vorlent::testing {
namespace {

struct HeardStatus : HeardWindow {
  std::shared_ptr<OrcaAnsweredBoxes> boxes = std::make_shared<OrcaAnsweredBoxes>(orca);

  // The main window on its first row, read, and the session at a real
  // voice's pace from here on.
  void SetUp() override {
    HeardWindow::SetUp();
    orca.speak_at_real_pace();
    open_home();
  }

  // Orca reads the next row, at its own pace: a moment in which texts of
  // ours wait behind it. Returns once it has begun.
  double move_down() {
    const double t = orca.now();
    orca.type(GDK_KEY_Down);
    EXPECT_TRUE(orca.wait_begun(kOrca, "第1批", t));
    return t;
  }

  bool begun_since(const std::string& part, double since) {
    for (const auto& u : orca.heard(since))
      if (u.speaker == kProgram && u.text.find(part) != std::string::npos) return true;
    return false;
  }
};

// A status replaced while it waits behind Orca is never heard; the newer one
// is, after Orca's reading.
TEST_F(HeardStatus, AStatusReplacedBeforeItWasSaidIsNeverHeard) {
  const double t = move_down();
  ui::speak_status(frame, "正在加载评论", ui::Heard::Progress);
  ui::speak_status(frame, "正在合并音视频", ui::Heard::Progress);
  ASSERT_TRUE(orca.wait_heard(kProgram, "正在合并音视频", t, 30000));
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  EXPECT_FALSE(begun_since("正在加载评论", t)) << orca.report(t);
}

// A status still waiting when its window's box comes is stale: it is not
// heard after the box, nor at all.
TEST_F(HeardStatus, AStatusMadeStaleByItsBoxIsNotHeardAfterIt) {
  const double t = move_down();
  ui::speak_status(frame, "正在合并音视频", ui::Heard::Progress);
  boxes->message(frame, u8("下载完成！"), u8("成功"), app::BoxKind::Information);
  EXPECT_EQ(boxes->answered, 1);
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  EXPECT_FALSE(begun_since("正在合并音视频", t)) << orca.report(t);
}

// A window that goes takes its waiting texts with it.
TEST_F(HeardStatus, AWindowThatClosesTakesItsTexts) {
  auto* dialog = new wxDialog(frame, wxID_ANY, u8("楼中楼"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxButton(dialog, wxID_ANY, u8("查看回复详情，加载更多楼中楼回复")));
  dialog->SetSizerAndFit(sizer);
  dialog->Show();
  double t = orca.now();
  ASSERT_TRUE(orca.focus(dialog));
  ASSERT_TRUE(orca.wait_begun(kOrca, "楼中楼", t));
  ui::speak_status(dialog, "楼中楼: 第 1/1 页, 共 5 条回复", ui::Heard::Result);
  dialog->Destroy();
  ASSERT_TRUE(orca.focus(frame));
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  EXPECT_FALSE(begun_since("楼中楼: 第", t)) << orca.report(t);
}

// A window that opens with a status of its own: Orca reads the window first,
// held back by nothing of ours, and the status is heard whole after it.
TEST_F(HeardStatus, AWindowIsReadBeforeTheStatusItOpensWith) {
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  const double t = orca.now();
  auto* dialog = new wxDialog(frame, wxID_ANY, u8("扫码登录"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxButton(dialog, wxID_ANY, u8("复制二维码")));
  dialog->SetSizerAndFit(sizer);
  dialog->Show();
  ui::speak_status(dialog, "请使用手机客户端扫描二维码", ui::Heard::Progress);
  ASSERT_TRUE(orca.focus(dialog));
  ASSERT_TRUE(orca.wait_heard(kOrca, "扫码登录", t, 30000)) << orca.report(t);
  ASSERT_TRUE(orca.wait_heard(kProgram, "请使用手机客户端扫描二维码", t, 30000)) << orca.report(t);
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  const auto held = orca.orca_held_back("扫码登录", t);
  ASSERT_TRUE(held.has_value()) << orca.report(t);
  EXPECT_LT(*held, 0.5) << "the title was held back\n" << orca.report(t);
  // The title and the focused control to their end (Orca may cut a text of
  // its own that an event it was still behind on asked for).
  EXPECT_TRUE(orca.wait_heard(kOrca, "复制二维码", t)) << orca.report(t);
  EXPECT_TRUE(orca.heard_in_full_after(kProgram, "请使用手机客户端扫描二维码", "扫码登录", t)) << orca.report(t);
  dialog->Destroy();
  ASSERT_TRUE(orca.focus(frame));
}

// A key during a long text of ours: our text is cut as the key comes, not
// when it ends, and Orca's answer begins within half a second of Orca asking
// for it.
TEST_F(HeardStatus, AKeyCutsALongTextAndOrcaAnswersAtOnce) {
  move_down();
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  // The anchor: the same key, nothing else spoken.
  double t = orca.now();
  orca.type(GDK_KEY_Up);
  const double alone = orca.orca_began("第1批1", t) - t;
  ASSERT_GT(alone, 0) << orca.report(t);
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  move_down();
  ASSERT_TRUE(orca.wait_quiet(1000, 30000));
  const double asked = orca.now();
  ui::speak_status(frame, "共 5 条评论，按回车键查看楼中楼回复，按上下方向键浏览评论，按退格键返回", ui::Heard::Result);
  ASSERT_TRUE(orca.wait_begun(kProgram, "共 5 条评论", asked));
  t = orca.now();
  orca.type(GDK_KEY_Up);
  ASSERT_GT(orca.orca_began("第1批1", t), 0) << orca.report(asked);
  // Orca's answer waits for nothing of ours: it begins as soon as Orca asks
  // for it. (How long Orca takes to ask is its own, and on a loaded machine
  // varies by seconds from one key to the next.)
  const auto held = orca.orca_held_back("第1批1", t);
  ASSERT_TRUE(held.has_value()) << orca.report(asked);
  EXPECT_LT(*held, 0.5) << "the row was held back\n" << orca.report(asked);
  bool found = false;
  for (const auto& u : orca.heard(asked))
    if (u.speaker == kProgram && u.text.find("共 5 条评论") != std::string::npos) {
      found = true;
      EXPECT_TRUE(u.cut) << orca.report(asked);
      EXPECT_LT(u.end - t, alone) << "cut by the key, before Orca spoke\n" << orca.report(asked);
    }
  EXPECT_TRUE(found) << orca.report(asked);
}

}  // namespace
}  // namespace vorlent::testing
