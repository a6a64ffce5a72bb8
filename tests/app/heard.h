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
    platform::set_screen_reader_factory(platform::make_system_screen_reader);
  }
  static void TearDownTestSuite() { platform::cleanup_tolk(); }

  // The main window with the home feed's first batch, focused as a window
  // manager focuses it, once Orca has read the list and gone quiet.
  void open_home() {
    serve_web_batches();
    ASSERT_TRUE(open());
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(orca.focus(frame));
    ASSERT_TRUE(orca.wait_heard(kOrca, "结果列表"));
    ASSERT_TRUE(orca.wait_quiet());
  }
};

}  // namespace vorlent::testing
