#pragma once
// A web view for the few windows that show a page (the captcha). The web
// engine (wx's web view over WebKitGTK, about a hundred libraries) lives in a
// module of its own beside the executable and is loaded when the first pane
// is made, so a run that never shows a page never maps it.
//
// The module and the program meet only through the types below: change them
// and the stamp that both carry changes with them.
#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class wxWindow;

namespace vorlent::platform {

struct WebPaneEvents {
  std::function<void(const wxString& url)> loaded;
  std::function<void(const wxString& title)> title_changed;
};

// A web view child of the window it was made in; that window destroys it.
class WebPane {
 public:
  virtual ~WebPane() = default;
  virtual wxWindow* window() = 0;
  virtual void load_url(const wxString& url) = 0;
  virtual void run_script(const wxString& script) = 0;
  virtual wxString current_url() const = 0;
  virtual wxString current_title() const = 0;
};

// What the module hands out through its one exported function.
struct WebEngine {
  const char* stamp;
  bool (*available)();
  // Null when the engine cannot make a view.
  WebPane* (*create)(wxWindow* parent, WebPaneEvents events);
};

// The name of the module's exported function: const WebEngine* (void).
inline constexpr const char* kWebEngineEntry = "vorlent_web_engine";

// Makes a pane in `parent`, loading the engine on first use (GUI thread).
// Null, with a text for the user in `error`, when there is no engine.
std::unique_ptr<WebPane> make_web_pane(wxWindow* parent, WebPaneEvents events, wxString& error);

// Whether the engine has been loaded into this process.
bool web_engine_loaded();

namespace detail {
// Opens the module at `path` and checks that it is the one built with this
// program; null with `error` (for the diagnostics) otherwise. The program
// itself only ever opens the fixed file beside its executable.
const WebEngine* open_web_engine(const std::filesystem::path& path, std::string& error);
// The stamp this program was built with.
const char* web_engine_stamp();
// The one file the program opens: the module beside its executable.
std::filesystem::path web_engine_path();
}  // namespace detail

}  // namespace vorlent::platform
