#include "app/update_check.h"

#include <wx/app.h>

#include <chrono>
#include <thread>

#include "app/fast_exit.h"
#include "app/single_instance.h"
#include "common/log.h"
#include "desktop/ui/update_frame.h"
#include "desktop/updater.h"

namespace vorlent::app {

UpdateCheckHook make_update_check_hook() {
  UpdateCheckHook hook;
  hook.is_frozen = [] { return desktop::is_frozen(); };
  // Runs on the delayed check's worker; only the window opens on the GUI thread.
  hook.check_and_queue = [] {
    auto network = service::NetworkConfig::from_environment();
    auto [needed, config] = desktop::check_for_update(*network, true);
    if (!needed || !config) return;
    desktop::UpdateUiOptions options;
    options.network = network;
    options.program_dir = desktop::get_exe_dir();
    // The new program's own guard must find the port free.
    options.before_restart = [] { stop_instance_server(); };
    options.end_process = [](int status) { end_process(status); };
    options.sleep = [](double seconds) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    wxApp* app = wxTheApp;
    if (!app) return;
    app->CallAfter([config = *config, options = std::move(options)] {
      desktop::run_update_ui_and_exit(config, options);
    });
  };
  return hook;
}

}  // namespace vorlent::app
