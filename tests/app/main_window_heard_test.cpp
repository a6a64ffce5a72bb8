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

}  // namespace
}  // namespace vorlent::testing
