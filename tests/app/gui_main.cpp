// GoogleTest main for window tests: starts wx on the display (Xvfb), with
// the per-user folders in a temporary place.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "support/temp_home.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (at test discovery) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  vorlent::testing::TempHome home;
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "wx could not start (no display?)\n");
    return 1;
  }
  int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
