// What a user hears from the main window, through the real Orca and
// speech-dispatcher (tests/support/orca_session.h).
#include "support/list_window.h"
#include "support/orca_session.h"

namespace vorlent::testing {
namespace {

struct Heard : ListWindow {
  OrcaSession orca;

  // The program speaks through the session's speech-dispatcher, as it does
  // beside a user's Orca.
  static void SetUpTestSuite() {
    platform::cleanup_tolk();
    platform::set_screen_reader_factory(platform::make_system_screen_reader);
  }
  static void TearDownTestSuite() { platform::cleanup_tolk(); }

  // The main window with the home feed's first batch, focused as a window
  // manager focuses it, once Orca has read it.
  void open_home() {
    serve_web_batches();
    ASSERT_TRUE(open());
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(orca.focus(frame));
  }
};

TEST_F(Heard, TheNextRowIsReadWhole) {
  open_home();
  ASSERT_TRUE(orca.wait_heard(kOrca, "结果列表"));
  ASSERT_TRUE(orca.wait_quiet());
  double t = orca.now();
  orca.type(GDK_KEY_Down);
  EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));
  EXPECT_TRUE(orca.never_cut(t));
}

}  // namespace
}  // namespace vorlent::testing
