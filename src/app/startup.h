#pragma once
// The program's entry and exit: libvlc's search path, the single-instance
// probe, the network check, the application with its main window, the
// delayed update check, the event loop, and the boxes for what stops a start.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "service/network_config.h"

namespace vorlent::app {

inline constexpr const char* kNetworkErrorText =
    "网络连接失败\n\n请检查您的网络连接后重新启动程序。";
inline constexpr const char* kNetworkErrorTitle = "网络连接错误";
inline constexpr const char* kStartupErrorPrefix = "程序启动失败:\n";
inline constexpr const char* kStartupErrorSuffix = "\n\n请检查依赖文件是否完整，或联系开发者。";
inline constexpr const char* kStartupErrorTitle = "启动错误";
inline constexpr double kNetworkCheckTimeout = 3.0;
inline constexpr int kUpdateCheckDelaySeconds = 5;

// The folder that holds the executable.
std::filesystem::path script_dir();

// Puts a complete VLC folder inside program_folder first in PATH and in
// libvlc's plugin path; false (and nothing changed) when there is none, in
// which case the system libvlc serves.
bool setup_vlc_path(const std::filesystem::path& program_folder);
bool setup_vlc_path();
// What setup_vlc_path answered at load.
bool setup_vlc_success();

// A TCP connection to the DNS resolver's port, else an HTTPS fetch of the
// public page, each within timeout_seconds.
bool check_network_connection(std::shared_ptr<const service::NetworkConfig> config,
                              double timeout_seconds = kNetworkCheckTimeout);
bool check_network_connection();
[[noreturn]] void show_network_error_and_exit();

// The updater fills this in; without it every run counts as a development
// run and the check is skipped.
struct UpdateCheckHook {
  std::function<bool()> is_frozen;  // running as the delivered executable
  // Asks the update server and queues the update window when one is needed.
  std::function<void()> check_and_queue;
};
void set_update_check_hook(UpdateCheckHook hook);
// Waits kUpdateCheckDelaySeconds on a background thread, then runs the hook;
// every failure is silent.
void start_background_update_check();

// Chinese for what the toolkit draws itself (stock buttons, box kinds): GTK
// reads its catalog through the environment, so this comes before the toolkit
// starts; wx's own catalog is loaded once wx is up.
void prepare_toolkit_language();
void load_toolkit_translations();
// Removes the temporary files that saves of an earlier, killed run left
// beside the settings, login and key files, and splits an older build's
// combined settings file. The files themselves are kept as they are.
void tidy_stored_files();

// Every change of the process environment the run makes: the toolkit's
// (platform/ui/toolkit_environment.h), its language and libvlc's path, made
// at once while the process has one thread, since glibc's getenv takes no
// lock. main calls it first; nothing changes the environment afterwards.
void prepare_start_environment();

// The whole run, after prepare_start_environment; returns the exit status
// (0, or 1 when start-up failed).
int run_main_app(int argc, char** argv);

}  // namespace vorlent::app
