// What a user hears when Esc hides the main window, through the real Orca
// and speech-dispatcher.
#include "desktop/global_hotkeys.h"
#include "support/heard_window.h"
#include "support/notice_daemon.h"
#include "x_key_client.h"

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

// Ctrl+Alt+Shift+P, a global key, brings the hidden window back: the window
// is read, then the row that has the focus, as after any return to it;
// whether Esc hid it, or the same global key (which Orca never sees, so
// that it takes the window's going for no work of the user's and forgets
// nothing), or something else long after the user's last key.
TEST_F(HeardHide, TheWindowBroughtBackByItsHotkeyIsRead) {
  open_home();
  if (!desktop::get_global_hotkey_manager()->active()) GTEST_SKIP() << "no global hotkeys on this display";
  orca.speak_at_real_pace();
  XKeyClient keys;
  ASSERT_NE(keys.dpy, nullptr);
  enum class Hide { by_hotkey, by_esc, by_program };
  for (const Hide hide : {Hide::by_hotkey, Hide::by_esc, Hide::by_program}) {
    SCOPED_TRACE(hide == Hide::by_hotkey ? "hidden by the hotkey"
                 : hide == Hide::by_esc  ? "hidden by Esc"
                                         : "hidden long after the last key");
    double t = orca.now();
    if (hide == Hide::by_hotkey) keys.type_combination(XK_p);
    if (hide == Hide::by_esc) orca.type(GDK_KEY_Escape);
    if (hide == Hide::by_program) frame->hide_to_tray(false, false);
    ASSERT_TRUE(pump_until([&] { return !frame->IsShown() || frame->IsIconized(); }, OrcaSession::kWaitMs));
    if (hide == Hide::by_esc) {
      ASSERT_TRUE(orca.wait_heard(kProgram, "窗口已最小化", t));
    }
    ASSERT_TRUE(orca.wait_quiet());
    t = orca.now();
    keys.type_combination(XK_p);
    ASSERT_TRUE(pump_until([&] { return frame->IsShown() && frame->IsActive(); }, OrcaSession::kWaitMs));
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == shell().list->control(); }, OrcaSession::kWaitMs))
        << "the focus is where it was";
    EXPECT_TRUE(orca.wait_heard(kOrca, "第1批1", t));
    ASSERT_TRUE(orca.wait_quiet());
    EXPECT_TRUE(orca.heard_in_full_after(kOrca, "第1批1", "Vorlent", t));
    EXPECT_TRUE(orca.heard_times(kOrca, "第1批1", 1, t)) << "read once";
  }
}

}  // namespace
}  // namespace vorlent::testing
