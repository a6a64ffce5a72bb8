#pragma once
// What the AT-SPI check programs share: a private home, no screen reader,
// the toolkit in the program's language and, for those that need it, the
// real main window against a fake service that reports no login.
#include <wx/app.h>
#include <wx/init.h>

#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/startup.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessibility_fixes.h"
#include "service/bili_api.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_home.h"

namespace vorlent::testing {

// The toolkit, started on construction and cleaned up on destruction.
struct CheckToolkit {
  TempHome home;
  bool entered = false;
  bool started = false;
  explicit CheckToolkit(char** argv) {
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
    app::prepare_toolkit_language();
    wxApp::SetInstance(new wxApp());
    int wx_argc = 1;
    entered = wxEntryStart(wx_argc, argv);
    started = entered && wxTheApp->CallOnInit();
    if (started) {
      app::load_toolkit_translations();
      platform::install_accessibility_fixes();
    }
  }
  ~CheckToolkit() {
    if (started) wxTheApp->OnExit();
    if (entered) wxEntryCleanup();
  }
  CheckToolkit(const CheckToolkit&) = delete;
  CheckToolkit& operator=(const CheckToolkit&) = delete;
};

// The real main window, not shown yet, against `fake`; no home feed.
inline app::MainFrame* open_check_main_window(FakeService& fake) {
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  app::MainFrame::Options o;
  auto config = fake.config();
  o.make_client = [config] {
    return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, service::Runtime::real(), config);
  };
  o.load_home = false;
  return app::create_main_window(o);
}

// Ends every other top-level window (closing or destroying it), then the main window.
inline void close_check_windows(app::MainFrame* frame, bool destroy_others = true) {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w == frame) continue;
    if (destroy_others) w->Destroy();
    else w->Close(true);
  }
  pump(100);
  frame->Close(true);
  pump(100);
}

}  // namespace vorlent::testing
