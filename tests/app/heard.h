#pragma once
// The main window against the fake service, beside the real Orca and
// speech-dispatcher (tests/support/orca_session.h): for the cases of what a
// user hears. The program speaks through the session's speech-dispatcher.
#include "social/ui/social_window.h"
#include "support/orca_session.h"

namespace vorlent::testing {

struct HeardWindow : SocialWindow {
  OrcaSession orca;

  static void SetUpTestSuite() {
    platform::cleanup_tolk();
    platform::set_screen_reader_factory([] { return platform::make_system_screen_reader(); });
  }
  static void TearDownTestSuite() { platform::cleanup_tolk(); }

  // The X input focus, as a window manager gives it: GTK's own focus
  // without it would be taken back by the X server's, and Orca would hear
  // the window deactivated.
  void give_toplevel_focus() override { EXPECT_TRUE(orca.focus(frame)); }

  // The main window with the home feed's first batch, once Orca has read
  // what has the focus and gone quiet.
  void open_home() {
    serve_web_batches();
    const double t = orca.now();
    ASSERT_TRUE(open());
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(orca.wait_begun(kOrca, "", t));
    ASSERT_TRUE(orca.wait_quiet());
  }
};

}  // namespace vorlent::testing
