/*
 * Makes web panes from an engine module that is opened when the first pane is asked for.
 * make_web_pane gets the engine from load_web_engine, which keeps the outcome of its single
 * attempt, then calls through the module's function table. The technical reason for a failed load
 * goes to the log, while the caller gets a short text to show.
 */
#include "platform/ui/web_pane.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "common/log.h"
#include "platform/ui/web_engine_stamp.h"

namespace vorlent::platform {

namespace {

struct WebEngineLoad {
  const WebEngine* engine = nullptr;
  wxString error;  // for the user
};

bool g_web_engine_loaded = false;  // GUI thread only

const WebEngineLoad& load_web_engine() {
  // Runs once: a failure is kept too, so later calls return the same error without trying the file
  // again.
  static const WebEngineLoad loaded = [] {
    WebEngineLoad l;
    std::string why;
    const auto path = detail::web_engine_path();
    l.engine = path.empty() ? nullptr : detail::open_web_engine(path, why);
    if (!l.engine) {
      log_warning("web engine not loaded: " + (path.empty() ? std::string("no executable path") : why));
      l.error = wxString::FromUTF8("找不到可用的网页组件");
    }
    // Set within the one-time load, so web_engine_loaded can answer without starting a load
    // itself.
    g_web_engine_loaded = l.engine != nullptr;
    return l;
  }();
  return loaded;
}

}  // namespace

namespace detail {

const char* web_engine_stamp() { return VORLENT_WEB_ENGINE_STAMP; }

std::filesystem::path web_engine_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / VORLENT_WEB_ENGINE_FILE;
}

const WebEngine* open_web_engine(const std::filesystem::path& path, std::string& error) {
  // Loading runs the module's code, so only a file that nobody else could
  // have put there is opened: a regular file of ours or root's that others
  // cannot write.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // S_IWOTH is octal 0002, so a root-owned file of mode 0755 passes and one of 0757 is refused.
  if (!S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0) ||
      (st.st_mode & S_IWOTH)) {
    error = path.string() + ": not a regular file of this user or root, or writable by others";
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here, with a text from dlerror, instead of at its
  // first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    error = e ? e : "dlopen failed";
    return nullptr;
  }
  using Entry = const WebEngine* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kWebEngineEntry));
  const WebEngine* engine = entry ? entry() : nullptr;
  // The stamp is compared before the function pointers are read, since another build may lay out
  // WebEngine differently.
  if (!engine || !engine->stamp || std::strcmp(engine->stamp, web_engine_stamp()) != 0 ||
      !engine->available || !engine->create) {
    error = path.string() + ": not the web engine built with this program";
    ::dlclose(handle);
    return nullptr;
  }
  // Kept loaded for the rest of the run: its panes and their code live there.
  return engine;
}

}  // namespace detail

std::unique_ptr<WebPane> make_web_pane(wxWindow* parent, WebPaneEvents events, wxString& error) {
  const WebEngineLoad& l = load_web_engine();
  if (!l.engine) {
    error = l.error;
    return nullptr;
  }
  if (!l.engine->available()) {
    error = wxString::FromUTF8("没有可用的网页组件");
    return nullptr;
  }
  // The caller owns the pane, but its view belongs to the parent window.
  std::unique_ptr<WebPane> pane(l.engine->create(parent, std::move(events)));
  if (!pane) error = wxString::FromUTF8("没有可用的网页组件");
  return pane;
}

bool web_engine_loaded() { return g_web_engine_loaded; }

}  // namespace vorlent::platform
