#include "app/startup.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/translation.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/app_info.h"
#include "app/fast_exit.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/tcp_connect.h"
#include "app/update_check.h"
#include "desktop/user_install.h"
#include "settings/player_config_manager.h"
#include "common/file_store.h"
#include "common/log.h"
#include "platform/app_paths.h"
#include "platform/font_coverage.h"
#include "platform/secret_sealer.h"
#include "playback/player_settings.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/message_box.h"
#include "platform/ui/toolkit_environment.h"
#include "platform/ui/toolkit_messages.h"
#include "service/http_session.h"

namespace vorlent::app {

namespace {

bool g_setup_vlc_success = false;
int g_app_exit_status = 0;
bool g_toolkit_started = false;  // OnInit ran: the toolkit opened the display
int g_argc = 0;
char** g_argv = nullptr;

std::mutex g_update_mutex;
UpdateCheckHook g_update_hook;

wxString utf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// Holds a box when no application exists (yet, or any more).
class BoxApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// A failure to show the box is ignored: the caller ends the process anyway.
void show_error_box(const std::string& text, const char* title) {
  try {
    if (wxTheApp) {
      platform::show_message_box(nullptr, utf8(text), wxString::FromUTF8(title), wxOK | wxICON_ERROR);
      return;
    }
    wxApp::SetInstance(new BoxApp);
    int argc = g_argc;
    if (wxEntryStart(argc, g_argv)) {
      platform::install_accessibility_fixes();
      platform::show_message_box(nullptr, utf8(text), wxString::FromUTF8(title), wxOK | wxICON_ERROR);
      wxEntryCleanup();
    }
  } catch (...) {
  }
}

void show_startup_error(const std::string& what) {
  log_error("start-up failed: " + what);
  show_error_box(kStartupErrorPrefix + what + kStartupErrorSuffix, kStartupErrorTitle);
}

bool has_entry_starting(const std::filesystem::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name == prefix || name.rfind(prefix + ".", 0) == 0) return true;
  }
  return false;
}

void prepend_env_path(const char* name, const std::string& folder) {
  const char* old = std::getenv(name);
  std::string value = folder;
  if (old && *old) value += std::string(":") + old;
  setenv(name, value.c_str(), 1);
}

// Only the display name and the fast-exit helper live here; the main window
// is its own object.
class MyApp : public wxApp {
 public:
  std::unique_ptr<FastExitHelper> fast_exit_helper;

  // The network check runs while the toolkit starts; the window waits for it.
  explicit MyApp(std::future<bool> network) : network_(std::move(network)) {}

  bool OnInit() override {
    g_toolkit_started = true;
    try {
      // Before any window, the network error's box too.
      platform::install_accessibility_fixes();
      if (!network_.get()) show_network_error_and_exit();
      // Building the window needs no transfers: the transfer library is
      // opened meanwhile, beside it. Not earlier: the toolkit opens its own
      // modules while it starts, and only one thread at a time can open
      // libraries.
      std::thread([] { service::prepare_transfers(); }).detach();
      SetAppDisplayName(wxString::FromUTF8(APP_TITLE));
      load_toolkit_translations();
      try {
        fast_exit_helper = setup_fast_exit(this);
      } catch (const std::exception& e) {
        log_warning(std::string("fast exit unavailable: ") + e.what());
      }
      MainFrame* frame = create_main_window();
      if (!frame) {
        log_info("main window ended its own construction");
        return false;
      }
      // The window registers itself; doing it once more here keeps the
      // hand-over working whatever its construction went through.
      set_main_window(frame);
      frame->Show();
      start_background_update_check();
      return true;
    } catch (const std::exception& e) {
      show_startup_error(e.what());
    } catch (...) {
      show_startup_error("unknown error");
    }
    g_app_exit_status = 1;
    return false;
  }

  int OnExit() override {
    // Requests arriving from now on must not queue onto a dying loop.
    set_main_window(nullptr);
    if (fast_exit_helper) {
      try {
        fast_exit_helper->fast_exit();
        return 0;
      } catch (...) {
        log_warning("fast exit failed; releasing in turn");
      }
    }
    try {
      platform::cleanup_tolk();
    } catch (...) {
    }
    return 0;
  }

  bool OnExceptionInMainLoop() override {
    std::string what = "unknown error";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    show_startup_error(what);
    end_process(1);
  }

  void OnUnhandledException() override {
    show_startup_error("unknown error");
    end_process(1);
  }

 private:
  std::future<bool> network_;
};

}  // namespace

std::filesystem::path script_dir() { return platform::program_dir(); }

bool setup_vlc_path(const std::filesystem::path& program_folder) {
  try {
    auto vlc = program_folder / "VLC";
    std::error_code ec;
    if (!std::filesystem::is_directory(vlc, ec)) {
      log_info("no VLC folder beside the program; the system libvlc serves");
      return false;
    }
    std::vector<std::string> missing;
    for (const char* lib : {"libvlc.so", "libvlccore.so"})
      if (!has_entry_starting(vlc, lib)) missing.emplace_back(lib);
    if (!std::filesystem::is_directory(vlc / "plugins", ec)) missing.emplace_back("plugins");
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
      log_warning("VLC folder incomplete, missing: " + names);
      return false;
    }
    prepend_env_path("PATH", vlc.string());
    setenv("VLC_PLUGIN_PATH", (vlc / "plugins").string().c_str(), 1);
    log_info("VLC folder put first: " + vlc.string());
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("VLC folder setup failed: ") + e.what());
    return false;
  }
}

bool setup_vlc_path() {
  g_setup_vlc_success = setup_vlc_path(script_dir());
  return g_setup_vlc_success;
}

bool setup_vlc_success() { return g_setup_vlc_success; }

bool check_network_connection(std::shared_ptr<const service::NetworkConfig> config,
                              double timeout_seconds) {
  std::string host;
  int port = 0;
  if (split_host_port(config->network_check_dns, &host, &port)) {
    ConnectResult r = tcp_connect(host, port, timeout_seconds);
    if (r == ConnectResult::Connected) {
      log_info("network check: resolver port reached");
      return true;
    }
    log_info(std::string("network check: resolver port ") + connect_result_text(r) +
             "; trying the web page");
  } else {
    log_warning("network check: resolver target unusable; trying the web page");
  }
  try {
    service::HttpSession session({}, false, config);
    service::HttpRequest request;
    request.url = config->network_check_url;
    request.timeout_seconds = timeout_seconds;
    service::HttpResponse response = session.send(request);
    log_info("network check: web page answered with HTTP " + std::to_string(response.status));
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("network check: web page failed: ") + e.what());
    return false;
  }
}

bool check_network_connection() {
  return check_network_connection(service::NetworkConfig::from_environment());
}

void show_network_error_and_exit() {
  log_error("no network connection");
  show_error_box(kNetworkErrorText, kNetworkErrorTitle);
  end_process(1);
}

void set_update_check_hook(UpdateCheckHook hook) {
  std::lock_guard lock(g_update_mutex);
  g_update_hook = std::move(hook);
}

void start_background_update_check() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(kUpdateCheckDelaySeconds));
    try {
      UpdateCheckHook hook;
      {
        std::lock_guard lock(g_update_mutex);
        hook = g_update_hook;
      }
      if (!hook.is_frozen || !hook.is_frozen()) {
        log_debug("update check skipped in a development run");
        return;
      }
      if (hook.check_and_queue) hook.check_and_queue();
    } catch (...) {
      // Every failure of the check is silent; the program runs on.
    }
  }).detach();
}

namespace {

bool plain_c_locale(const char* name) {
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

void prepare_toolkit_language() {
  setenv("LANGUAGE", "zh_CN", 1);
  // LC_ALL outranks every category below: a plain C one is the C locale in
  // UTF-8, as they are made.
  if (const char* all = std::getenv("LC_ALL"); all && *all && plain_c_locale(all)) setenv("LC_ALL", "C.UTF-8", 1);
  // gettext ignores LANGUAGE under the plain C locale; C.UTF-8 is always there.
  if (plain_c_locale(std::setlocale(LC_MESSAGES, ""))) setenv("LC_MESSAGES", "C.UTF-8", 1);
  // The Chinese texts (the system's error texts among them) are converted to
  // the character type's set, which under the plain C locale is ASCII: every
  // character would come out as "?".
  if (plain_c_locale(std::setlocale(LC_CTYPE, ""))) setenv("LC_CTYPE", "C.UTF-8", 1);
}

void load_toolkit_translations() {
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix("/usr/share/locale");
  auto* translations = new wxTranslations();
  translations->SetLanguage(wxLANGUAGE_CHINESE_SIMPLIFIED);
  if (!translations->AddStdCatalog()) log_debug("wx's Chinese catalog is not installed");
  wxTranslations::Set(translations);
}

void tidy_stored_files() {
  const std::filesystem::path settings_folder = settings::data_folder();
  int removed = remove_stale_temp_files(settings_folder);  // settings and saved logins
  removed += remove_stale_temp_files(playback::player_config_dir(), "player_config.json");
  removed += remove_stale_temp_files(platform::home_dir(), "vorlent_config.json");
  const auto key_file = platform::SecretSealer::default_key_file();
  removed += remove_stale_temp_files(key_file.parent_path(), key_file.filename().string());
  if (removed > 0)
    log_info("removed " + std::to_string(removed) + " temporary file(s) left by an earlier run");
  playback::split_older_settings();
}

// Said once at each start, beside the toolkit's own start: reading the font
// configuration on a cold cache takes a while.
void warn_of_missing_fonts() {
  std::thread([] {
    for (const auto& warning : platform::missing_font_warnings()) log_warning(warning);
  }).detach();
}

void prepare_start_environment() {
  platform::prepare_toolkit_environment();
  prepare_toolkit_language();
  setup_vlc_path();
}

int run_main_app(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  try {
    if (!check_single_instance_and_activate()) return 0;
    log_info(std::string(APP_TITLE) + " " + APP_VERSION + " starts");
    // Only the one instance writes the desktop entry; beside the toolkit's
    // start, never on the GUI thread.
    std::thread([] {
      try {
        desktop::install_for_user_if_delivered(platform::program_dir(), platform::user_data_dir());
      } catch (const std::exception& e) {
        log_warning(std::string("desktop entry not installed: ") + e.what());
      }
    }).detach();
    set_update_check_hook(make_update_check_hook());
    // Only the one instance tidies: another's save may be in progress.
    tidy_stored_files();
    warn_of_missing_fonts();
    // Connecting to the display and loading the toolkit's settings take about
    // as long as the check; neither shows anything, so they overlap.
    std::future<bool> network = std::async(std::launch::async, [] {
      try {
        return check_network_connection();
      } catch (const std::exception& e) {
        log_warning(std::string("network check failed: ") + e.what());
        return false;
      }
    });
    platform::keep_toolkit_messages_from_terminal();
    auto* app = new MyApp(std::move(network));
    wxApp::SetInstance(app);
    int wx_argc = argc;
    wxEntry(wx_argc, argv);
    if (!g_toolkit_started) {
      // No box can be shown without a display; standard output says it.
      const char* display = std::getenv("DISPLAY");
      log_error(std::string("start-up failed: the toolkit cannot open the display ") +
                (display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)"));
      return 1;
    }
    return g_app_exit_status;
  } catch (const std::exception& e) {
    show_startup_error(e.what());
    return 1;
  } catch (...) {
    show_startup_error("unknown error");
    return 1;
  }
}

}  // namespace vorlent::app
