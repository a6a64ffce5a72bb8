// What a user hears from the main window, through the real Orca and
// speech-dispatcher: its title at start-up, the next row, Shift+Tab from
// the list, and its menu bar.
#include <gtk/gtk.h>
#include <wx/menu.h>

#include "platform/speech.h"
#include "support/heard_window.h"
#include "ui/announcer.h"

namespace vorlent::testing {
namespace {

using Heard = HeardWindow;

// The main window at start-up is read by its title.
TEST_F(Heard, TheMainWindowIsReadByItsTitleAtStartUp) {
  const double t = orca.now();
  ASSERT_TRUE(open(false));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", t));
  ASSERT_TRUE(orca.wait_quiet(1500));
  EXPECT_TRUE(orca.wait_heard(kOrca, "Vorlent frame", t, 0));
}

TEST_F(Heard, TheNextRowIsReadWhole) {
  open_home();
  double t = orca.now();
  orca.type(GDK_KEY_Down);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));
}

// Shift+Tab from a row reaches the search row, not the list's column
// header, which does nothing; Tab comes back to the row.
TEST_F(Heard, ShiftTabFromTheListReachesTheSearchRow) {
  open_home();
  double t = orca.now();
  orca.type(GDK_KEY_Tab, kShift);
  EXPECT_TRUE(orca.wait_heard(kOrca, "搜索按钮", t));
  ASSERT_TRUE(orca.wait_quiet());
  for (const auto& u : orca.heard(t)) EXPECT_EQ(u.text.find("header"), std::string::npos) << orca.report(t);
  t = orca.now();
  orca.type(GDK_KEY_Tab);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", t));
  ASSERT_TRUE(orca.wait_quiet());
  for (const auto& u : orca.heard(t)) EXPECT_EQ(u.text.find("header"), std::string::npos) << orca.report(t);
}

// A menu of the bar closed by Esc, or by an entry that opens no window
// (播放器设置 → 音频播放器), leaves the focus on the list, and the row there
// is read again: the user knows the menu has gone and where the focus is.
TEST_F(Heard, TheFocusIsReadWhenAMenuCloses) {
  open_home();
  struct Case {
    const char* name;
    std::vector<unsigned> keys;  // after Alt
    const char* entry;           // heard before the last key
  } cases[] = {
      {"Esc", {GDK_KEY_Down, GDK_KEY_Escape}, "扫码登录"},
      // 设置 by its letter, into its first submenu, its third entry.
      {"音频播放器", {GDK_KEY_s, GDK_KEY_Right, GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Return}, "音频播放器"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orca.wait_quiet());
    double t = orca.now();
    orca.type(GDK_KEY_Alt_L);
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) orca.type(c.keys[i]);
    ASSERT_TRUE(orca.wait_heard(kOrca, c.entry, t));
    ASSERT_TRUE(orca.wait_quiet());
    t = orca.now();
    orca.type(c.keys.back());
    EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", t));
    EXPECT_TRUE(orca.heard_once(kOrca, "第1批1", t));
  }
  EXPECT_EQ(shell().player_mode, "audio");
  EXPECT_TRUE(frame->IsShown());
}

// The titles of the bar and what Orca reads of them.
struct HeardMenuBar : HeardWindow {
  // The list's rows, which must not be read while the user is in the menus.
  static bool reads_the_list(const Utterance& u) { return u.speaker == kOrca && u.text.find("第1批") != std::string::npos; }
  ::testing::AssertionResult list_unheard(double since) {
    for (const Utterance& u : orca.heard(since))
      if (reads_the_list(u)) return ::testing::AssertionFailure() << "the list was read\n" << orca.report(since);
    return ::testing::AssertionSuccess();
  }
  GtkWidget* menu_of_bar(size_t i) { return frame->GetMenuBar()->GetMenu(i)->m_menu; }
};

// Alt and Down read the account menu and its first entry, never the list
// that had the focus, try after try. Orca is not even told of the list's
// focus before the menu has closed: behind on its events, it reads the list
// in place of the menu.
TEST_F(HeardMenuBar, AltAndDownReadTheMenuEveryTime) {
  open_home();
  orca.speak_at_real_pace();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(GDK_KEY_Alt_L);
    orca.type(GDK_KEY_Down);
    ASSERT_TRUE(orca.wait_heard(kOrca, "扫码登录", t));
    ASSERT_TRUE(orca.wait_quiet());
    EXPECT_TRUE(list_unheard(t));
    const double closed = orca.now();
    orca.type(GDK_KEY_Escape);
    EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", closed));
    const double list_told = orca.orca_logged("Queueing object:state-changed:focused [table", "(1,0,0)", t);
    EXPECT_TRUE(list_told < 0 || list_told >= closed) << "Orca was told of the list's focus with the menu open\n"
                                                      << orca.report(t);
  }
  EXPECT_TRUE(frame->IsShown());
}

// Esc in a submenu (内容 → 历史记录) closes it alone: its entry in the menu
// above is read, the menu stays open, and the window stays; the next Esc
// closes the menu and the list is read.
TEST_F(HeardMenuBar, EscInASubmenuLeavesTheMenuOpenAndRead) {
  open_home();
  orca.speak_at_real_pace();
  double t = orca.now();
  orca.type(GDK_KEY_Alt_L);
  orca.type(GDK_KEY_c);
  ASSERT_TRUE(orca.wait_heard(kOrca, "历史记录", t));
  ASSERT_TRUE(orca.wait_quiet());
  t = orca.now();
  orca.type(GDK_KEY_Right);
  ASSERT_TRUE(orca.wait_heard(kOrca, "观看历史", t));
  ASSERT_TRUE(orca.wait_quiet());
  t = orca.now();
  orca.type(GDK_KEY_Escape);
  EXPECT_TRUE(orca.wait_heard(kOrca, "历史记录", t));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_TRUE(list_unheard(t));
  EXPECT_TRUE(gtk_widget_get_mapped(menu_of_bar(1))) << "the menu closed with its submenu";
  EXPECT_TRUE(frame->IsShown());
  t = orca.now();
  orca.type(GDK_KEY_Escape);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", t));
  EXPECT_TRUE(frame->IsShown());
}

// A key in the menu bar cuts a long text of ours, and it is not said again:
// a move to the next title (which Orca reads) and a letter of no menu (which
// it does not).
TEST_F(HeardMenuBar, AKeyInTheMenuBarCutsOurText) {
  open_home();
  orca.speak_at_real_pace();
  const std::string text = "正在整理首页推荐的视频列表请稍候片刻马上就好";
  const struct {
    const char* name;
    unsigned key;
  } keys[] = {{"Right", GDK_KEY_Right}, {"a letter of no menu", GDK_KEY_x}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(orca.wait_quiet());
    double t = orca.now();
    orca.type(GDK_KEY_Alt_L);
    ASSERT_TRUE(orca.wait_heard(kOrca, "账号", t));
    ASSERT_TRUE(orca.wait_quiet());
    t = orca.now();
    ASSERT_TRUE(platform::say(text, platform::SpeechKind::status, ui::speech_source(frame)));
    ASSERT_TRUE(orca.wait_begun(kProgram, text, t));
    const double key = orca.now();
    orca.type(k.key);
    ASSERT_TRUE(orca.wait_quiet());
    for (const Utterance& u : orca.heard(t)) {
      if (u.speaker != kProgram || u.text != text) continue;
      EXPECT_FALSE(u.whole()) << "heard to its end past the key\n" << orca.report(t);
      EXPECT_LT(u.begin, key) << "said again after the key\n" << orca.report(t);
    }
    orca.type(GDK_KEY_Escape);
    ASSERT_TRUE(orca.wait_heard(kOrca, "第1批1", key));
  }
}

}  // namespace
}  // namespace vorlent::testing
