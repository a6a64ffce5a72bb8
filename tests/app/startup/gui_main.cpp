// GoogleTest under a real wx application on the test display. The guard's
// port comes from an override written before anything reads it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/accessibility_fixes.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases happens at build and discovery time, without a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const vorlent::testing::TempFile guard("gui-guard", "override.json");
  std::ofstream(guard.path()) << "{\"single_instance_port\": " << vorlent::testing::unused_loopback_port()
                              << "}";
  setenv("VORLENT_SERVICE_OVERRIDE", guard.path().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  wxApp::SetInstance(new TestApp);
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv)) return 1;
  wxTheApp->CallOnInit();
  vorlent::platform::install_accessibility_fixes();
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}
