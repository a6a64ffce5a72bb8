// Builds the real main window with rows and lets an AT-SPI client (the
// script named on the command line) inspect it while the event loop runs.
// Run inside a D-Bus session with the accessibility bus.
#include <wx/app.h>
#include <wx/init.h>

#include <atomic>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/main_window.h"
#include "service/bili_api.h"
#include "ui/text.h"
#include "support/gui_keys.h"
#include "platform/tolk_reader.h"
#include "support/fake_service.h"
#include "support/temp_home.h"

using namespace vorlent;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vorlent::testing::TempHome home;
  platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
  wxApp::SetInstance(new wxApp());
  std::string script = argv[1];
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv) || !wxTheApp->CallOnInit()) return 2;
  int code = 1;
  {
    vorlent::testing::FakeService fake;
    fake.get("/x/web-interface/nav", vorlent::testing::Reply::sample(
                                         "api.bilibili.com/x/web-interface/nav.error.json"));
    app::MainFrame::Options o;
    auto config = fake.config();
    o.make_client = [config] {
      return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, service::Runtime::real(), config);
    };
    o.load_home = false;
    app::MainFrame* frame = app::create_main_window(o);
    if (!frame) return 1;
    auto& s = frame->shell();
    s.list->append_row({app::u8("第一个视频"), app::u8("作者甲"), "2024-01-01", "3:00"});
    s.list->append_row({app::u8("第二个视频"), app::u8("作者乙"), "2024-02-02", "12:34"});
    frame->Show();
    vorlent::testing::pump(300);

    std::atomic<bool> done{false};
    std::string cmd = std::string("/usr/bin/python3 '") + script + "' " + std::to_string(getpid());
    std::thread checker([&] {
      int status = std::system(cmd.c_str());
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      done = true;
    });
    vorlent::testing::pump_until([&] { return done.load(); }, 60000);
    checker.join();
    frame->Close(true);
    vorlent::testing::pump(100);
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return code;
}
