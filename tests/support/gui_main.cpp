// GoogleTest main for window tests: wx on the display (Xvfb) with the
// program's accessibility fixes, libvlc-ready (X threads, the X11 backend,
// no SIGPIPE), the per-user folders in a temporary place. Listing the cases needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <csignal>
#include <cstdlib>

#include "common/before_exit.h"
#include "platform/ui/accessibility_fixes.h"
#include "support/temp_home.h"
#include "support/x_threads.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  vorlent::testing::init_x_threads();
  setenv("GDK_BACKEND", "x11", 1);
  std::signal(SIGPIPE, SIG_IGN);
  vorlent::testing::TempHome home;
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "wx could not start (no display?)\n");
    return 1;
  }
  // The windows under test as the program shows them.
  vorlent::platform::install_accessibility_fixes();
  int result = RUN_ALL_TESTS();
  // A save begun by a closed main window ends before its home goes.
  vorlent::wait_for_work_before_exit();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
