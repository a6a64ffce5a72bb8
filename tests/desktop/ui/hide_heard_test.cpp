// What a user hears when Esc hides the main window, through the real Orca
// and speech-dispatcher.
#include "support/heard_window.h"
#include "support/notice_daemon.h"

namespace vorlent::testing {
namespace {

using HeardHide = HeardWindow;

// Esc hides the window (minimises it, where no tray host runs). Without a
// notification service its notice is spoken instead, once; with one it is
// shown there and not spoken as well.
TEST_F(HeardHide, EscWithoutANotificationServiceIsSpoken) {
  open_home();
  const double t = orca.now();
  orca.type(GDK_KEY_Escape);
  EXPECT_TRUE(orca.heard_once(kProgram, "窗口已最小化", t));
}

TEST_F(HeardHide, EscWithANotificationServiceIsShownAndNotSpoken) {
  NoticeDaemon daemon;
  daemon.start();
  ASSERT_TRUE(daemon.ready());
  open_home();
  const double t = orca.now();
  orca.type(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !daemon.seen().empty(); }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  EXPECT_EQ(daemon.take(), (std::vector<Notice>{{"Vorlent", "Vorlent", "窗口已最小化"}}));
  EXPECT_TRUE(orca.heard_times(kProgram, "窗口已最小化", 0, t));
  daemon.stop();
}

}  // namespace
}  // namespace vorlent::testing
