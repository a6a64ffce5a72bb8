// What a user hears from the main window, through the real Orca and
// speech-dispatcher: its title at start-up, the next row, and Shift+Tab from
// the list.
#include "support/heard_window.h"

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

}  // namespace
}  // namespace vorlent::testing
