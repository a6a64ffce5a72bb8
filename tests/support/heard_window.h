#pragma once
// The main window against the fake service, beside the real Orca and
// speech-dispatcher (orca_session.h): the fixture of the cases of what a
// user hears. The program speaks through the session's speech-dispatcher.
//
// A case goes beside the code whose window or speech it checks, in
// tests/<sub>/ui/<what>_heard_test.cpp, added to the SOURCES of that folder's
// Orca program (vorlent_orca_tests() in its CMakeLists.txt; a folder without
// one gets one, LIBS vorlent_app). Each case runs in a session of its own.
//
//   using HeardThing = HeardWindow;
//   TEST_F(HeardThing, TheNextRowIsRead) {
//     open_home();                        // the home list, read, then quiet
//     const double t = orca.now();
//     orca.type(GDK_KEY_Down);            // a real key; returns once GTK has it
//     EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));
//   }
//
// A window of the case's own: open(false), build it, orca.focus(w), then
// orca.wait_quiet() before the key whose result the case asserts, so that
// what is heard after `t` is that key's.
#include "support/list_window.h"
#include "support/orca_session.h"

namespace vorlent::testing {

struct HeardWindow : ListWindow {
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
    // Orca's first look at a new program takes longest: on two busy cores
    // it was seen silent for 20 s before it.
    ASSERT_TRUE(orca.wait_begun(kOrca, "", t, 3 * OrcaSession::kWaitMs));
    ASSERT_TRUE(orca.wait_quiet());
  }
};

}  // namespace vorlent::testing
