#include "support/orca_session.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x11_undef.h"

#include <wx/toplevel.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <fstream>
#include <regex>
#include <map>
#include <sstream>

#include "support/gui_keys.h"

namespace vorlent::testing {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Display* dpy(void* d) { return static_cast<Display*>(d); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The recording voice at a real voice's pace (speech_recorder_module.py):
// ms a Chinese character, ms any other, and the least a text takes.
constexpr int kRealCjkMs = 350;
constexpr int kRealOtherMs = 60;
constexpr int kRealMinMs = 500;
// The characters the recording voice counts as Chinese.
bool is_cjk(std::uint32_t cp) {
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF);
}

// Hands `take` each whole line added to the file at `path` since `*read`
// and moves `*read` past it: the waits ask many times a second, and a long
// case's record and Orca's log grow to thousands of lines. A line still
// being written is read next time.
template <class Take>
void read_on(const std::string& path, std::streamoff* read, Take&& take) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(*read);
  std::string line;
  while (std::getline(in, line) && !in.eof()) {
    *read += static_cast<std::streamoff>(line.size()) + 1;
    take(line);
  }
}

// The last `lines` lines of Orca's log that tell what it did with an event:
// keys, focus and window events, what it skipped and why, what it spoke.
std::string tail(const std::string& path, size_t lines) {
  static const char* const kTelling[] = {"KEY",   "window:", "focus",  "Ignoring", "ignoring", "Not presenting",
                                         "SPEECH", "active-descendant", "locusOfFocus", "Dequeued"};
  std::ifstream in(path);
  std::deque<std::string> last;
  std::string line;
  while (std::getline(in, line)) {
    if (contains(line, "GENERATION TIME") || contains(line, "BRAILLE")) continue;
    if (std::none_of(std::begin(kTelling), std::end(kTelling), [&](const char* w) { return contains(line, w); }))
      continue;
    last.push_back(line);
    if (last.size() > lines) last.pop_front();
  }
  std::string out;
  for (const auto& l : last) out += "    " + l.substr(0, 200) + "\n";
  return out;
}

// The key events of type()'s keys that GTK takes in. A key snooper, though
// deprecated, sees each before any widget, also under a menu's grab or in a
// dialog's own loop; GDK's event handler is not ours to replace (wx swaps it
// while it yields).
struct SentKeys {
  std::vector<KeyCode> codes;
  size_t seen = 0;
};

gint count_sent_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* sent = static_cast<SentKeys*>(data);
  if (std::find(sent->codes.begin(), sent->codes.end(), event->hardware_keycode) != sent->codes.end()) ++sent->seen;
  return FALSE;
}

// Written beside and renamed over, so that no reader sees it half written.
bool write_replacing(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

std::string text_at(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int> number_at(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

}  // namespace

OrcaSession::OrcaSession()
    : record_(env("VORLENT_HEARD")),
      orca_debug_(env("VORLENT_ORCA_DEBUG")),
      orca_pid_(env("VORLENT_ORCA_PID")),
      orca_prefs_(env("VORLENT_ORCA_PREFS")) {
  if (record_.empty()) {
    ADD_FAILURE() << "not in an Orca session: run the program under tests/support/with_orca";
    return;
  }
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    ADD_FAILURE() << "no X display for the keys";
    return;
  }
  // The pointer starts in the middle of the screen, where windows open.
  // Without a window manager the X focus follows it there (PointerRoot):
  // a window shown under it would be active before anyone gave it the
  // focus, and Orca would hear it activated, then deactivated and
  // activated again by focus(), or not at all. Off in a corner no window
  // has the focus until focus() gives it.
  Display* d = dpy(display_);
  const int screen = DefaultScreen(d);
  XWarpPointer(d, x11::kNone, RootWindow(d, screen), 0, 0, 0, 0, DisplayWidth(d, screen) - 1,
               DisplayHeight(d, screen) - 1);
  XSync(d, x11::kFalse);
}

OrcaSession::~OrcaSession() {
  if (display_) XCloseDisplay(dpy(display_));
  if (orca_settings_) write_replacing(orca_prefs_ + "/user-settings.conf", *orca_settings_);
}

::testing::AssertionResult OrcaSession::set_orca_voice(const std::string& voice, const std::string& module) {
  if (orca_prefs_.empty()) return ::testing::AssertionFailure() << "no Orca settings folder in this session";
  const std::string path = orca_prefs_ + "/user-settings.conf";
  std::ifstream in(path);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto settings = nlohmann::json::parse(before, nullptr, /*allow_exceptions=*/false);
  auto given = nlohmann::json::parse(voice, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object() || !given.is_object())
    return ::testing::AssertionFailure() << "not JSON: " << (settings.is_object() ? voice : before);
  if (!orca_settings_) orca_settings_ = before;
  auto& profile = settings["profiles"]["default"];
  profile["voices"]["default"] = given;
  if (module.empty())
    profile.erase("speechServerInfo");
  else
    profile["speechServerInfo"] = {module, module};
  if (!write_replacing(path, settings.dump(4)))
    return ::testing::AssertionFailure() << "could not write " << path;
  return ::testing::AssertionSuccess();
}

double OrcaSession::now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);  // the recording module's clock too
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double OrcaSession::orca_began(const std::string& part, double since) {
  if (!wait_begun(kOrca, part, since, 30000)) return -1;
  for (const auto& u : heard(since))
    if (u.speaker == kOrca && u.text.find(part) != std::string::npos) return u.begin;
  return -1;
}

std::optional<double> OrcaSession::orca_held_back(const std::string& part, double since) {
  const double began = orca_began(part, since);
  const double asked = orca_asked(part, since);
  if (began < 0 || asked < 0) return std::nullopt;
  return began - asked;
}

double OrcaSession::orca_asked(const std::string& part, double since) const {
  // Orca hands its text over as SSML, a mark before each word.
  return logged(" - SPEECH DISPATCHER: Speaking '", part, since, true);
}

double OrcaSession::orca_logged(const std::string& marker, const std::string& part, double since) const {
  return logged(marker, part, since, false);
}

double OrcaSession::logged(const std::string& marker, const std::string& part, double since,
                           bool without_tags) const {
  // Orca stamps its lines with the local time of day: taken to now()'s clock
  // through the two clocks read together.
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const double mono = now();
  tm local{};
  const time_t secs = wall.tv_sec;
  localtime_r(&secs, &local);
  const double day_now = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + wall.tv_nsec / 1e9;
  std::ifstream in(orca_debug_);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string after = line.substr(at + marker.size());
    if (without_tags) after = std::regex_replace(after, std::regex("<[^>]*>"), "");
    if (after.find(part) == std::string::npos) continue;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), " %d:%d:%lf", &h, &m, &s) != 3) continue;
    double ago = day_now - (h * 3600.0 + m * 60.0 + s);
    if (ago < -43200) ago += 86400;  // past midnight
    const double when = mono - ago;
    if (when >= since) return when;
  }
  return -1;
}

void OrcaSession::speak_at_real_pace() {
  const std::string pace = env("VORLENT_HEARD_PACE");
  if (pace.empty()) return;
  std::ofstream out(pace, std::ios::trunc);
  out << kRealCjkMs << " " << kRealOtherMs << " " << kRealMinMs << "\n";
}

double OrcaSession::seconds_at_real_pace(const std::string& text) {
  double ms = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? lead : lead & (0x3F >> (n - 1));
    for (size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    ms += is_cjk(cp) ? kRealCjkMs : kRealOtherMs;
    i += n;
  }
  return ms / 1000.0;
}

::testing::AssertionResult OrcaSession::focus(wxTopLevelWindow* window) {
  if (!display_ || !window) return ::testing::AssertionFailure() << "no display or no window";
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (!pump_until([&] { return gtk_widget_get_window(widget) && gtk_widget_get_mapped(widget); }, kWaitMs))
    return ::testing::AssertionFailure() << "the window was never mapped";
  Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(widget));
  XRaiseWindow(dpy(display_), xid);
  XSetInputFocus(dpy(display_), xid, RevertToParent, x11::kCurrentTime);
  XSync(dpy(display_), x11::kFalse);
  if (!pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(widget)); }, kWaitMs))
    return ::testing::AssertionFailure() << "GTK never saw the focus";
  return ::testing::AssertionSuccess();
}

void OrcaSession::type(unsigned keysym, int modifiers) {
  if (!display_) return;
  Display* d = dpy(display_);
  std::vector<KeyCode> held;
  const std::pair<int, KeySym> mods[] = {{kCtrl, XK_Control_L}, {kAlt, XK_Alt_L}, {kShift, XK_Shift_L}};
  for (auto [bit, sym] : mods)
    if (modifiers & bit) held.push_back(XKeysymToKeycode(d, sym));
  KeyCode code = XKeysymToKeycode(d, keysym);
  if (!code) {
    ADD_FAILURE() << "no key for keysym " << keysym;
    return;
  }
  // Done once GTK has taken in every press and release sent, the
  // modifiers' too: the next step then starts from what the key did.
  SentKeys sent;
  sent.codes = held;
  sent.codes.push_back(code);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const guint snooper = gtk_key_snooper_install(count_sent_key, &sent);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double t = now();
  for (KeyCode m : held) XTestFakeKeyEvent(d, m, x11::kTrue, 0);
  XTestFakeKeyEvent(d, code, x11::kTrue, 0);
  XTestFakeKeyEvent(d, code, x11::kFalse, 0);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, x11::kFalse, 0);
  XSync(d, x11::kFalse);
  const size_t expected = 2 * sent.codes.size();
  const bool taken = pump_until([&] { return sent.seen >= expected; }, kWaitMs);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_remove(snooper);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!taken)
    ADD_FAILURE() << "GTK took in " << sent.seen << " of the " << expected << " key events sent for keysym "
                  << keysym << " (the X focus elsewhere, or Orca consumed the key)\n"
                  << report(t);
}

long OrcaSession::orca_resident_kib() const {
  if (orca_pid_.empty()) return -1;
  std::ifstream in("/proc/" + orca_pid_ + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;  // gone, or a zombie without memory
}

std::vector<Utterance> OrcaSession::heard(double since) const {
  read_on(record_, &record_read_, [&](const std::string& line) {
    auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return;
    std::string ev = j.value("ev", "");
    auto key = std::make_pair(j.value("speaker", ""), j.value("id", 0L));
    double t = j.value("t", 0.0);
    if (ev == "begin") {
      open_[key] = heard_.size();
      Utterance u{key.first, j.value("kind", ""), j.value("text", ""), t};
      u.module = text_at(j, "module");
      u.language = text_at(j, "lang");
      u.rate = number_at(j, "rate");
      u.pitch = number_at(j, "pitch");
      u.volume = number_at(j, "volume");
      u.voice = text_at(j, "voice");
      heard_.push_back(std::move(u));
    } else if (auto it = open_.find(key); it != open_.end()) {
      heard_[it->second].end = t;
      heard_[it->second].cut = ev == "stop";
      open_.erase(it);
    }
  });
  std::vector<Utterance> out;
  std::copy_if(heard_.begin(), heard_.end(), std::back_inserter(out), [&](const Utterance& u) { return u.begin >= since; });
  return out;
}

std::string OrcaSession::report(double since) const {
  std::ostringstream out;
  out << "heard since " << since << ":\n";
  for (const auto& u : heard(since)) {
    char times[96];
    if (u.spoken())
      std::snprintf(times, sizeof times, "%.3f  (still spoken)", u.begin - since);
    else
      std::snprintf(times, sizeof times, "%.3f-%.3f", u.begin - since, u.end - since);
    out << "  " << times << "  " << u.speaker << "  " << (u.spoken() ? "" : u.cut ? "CUT   " : "whole ")
        << (u.kind == "text" ? "" : u.kind + " ") << '"' << u.text << '"';
    if (u.speaker == kProgram && u.kind == "text") {
      // The voice the program's texts went in.
      out << "  [" << u.module << " " << (u.language.empty() ? "-" : u.language);
      if (u.rate) out << " rate " << *u.rate;
      if (!u.voice.empty()) out << " voice " << u.voice;
      out << "]";
    }
    out << "\n";
  }
  out << "tail of Orca's debug log (" << orca_debug_ << "):\n" << tail(orca_debug_, 80);
  return out.str();
}

::testing::AssertionResult OrcaSession::fail(const std::string& what, double since) const {
  return ::testing::AssertionFailure() << what << "\n" << report(since);
}

::testing::AssertionResult OrcaSession::wait_heard(const std::string& speaker, const std::string& part,
                                                   double since, int timeout_ms) {
  auto done = [&] {
    for (const auto& u : heard(since))
      if (u.speaker == speaker && contains(u.text, part) && u.whole()) return true;
    return false;
  };
  if (pump_until(done, timeout_ms)) return ::testing::AssertionSuccess();
  return fail(speaker + " never said \"" + part + "\" to its end", since);
}

::testing::AssertionResult OrcaSession::wait_begun(const std::string& speaker, const std::string& part,
                                                   double since, int timeout_ms) {
  auto done = [&] {
    for (const auto& u : heard(since))
      if (u.speaker == speaker && contains(u.text, part)) return true;
    return false;
  };
  if (pump_until(done, timeout_ms)) return ::testing::AssertionSuccess();
  return fail(speaker + " never began \"" + part + "\"", since);
}

bool OrcaSession::orca_caught_up() const {
  static constexpr const char* kPruned = " events pruned. New size: ";
  read_on(orca_debug_, &orca_log_read_, [&](const std::string& line) {
    if (contains(line, "EVENT MANAGER: Queueing ")) {
      ++orca_queued_;
    } else if (contains(line, "EVENT MANAGER: Dequeued ")) {
      --orca_queued_;
    } else if (contains(line, "vvvvv PROCESS ")) {
      // An event taken is not done with: Orca may spend seconds on what it
      // says of it.
      orca_processing_ = true;
    } else if (contains(line, "^^^^^ PROCESS ")) {
      orca_processing_ = false;
    } else if (const auto at = line.find(kPruned); at != std::string::npos) {
      // A flood: Orca dropped what it will not act on.
      orca_queued_ = std::strtol(line.c_str() + at + std::strlen(kPruned), nullptr, 10);
    }
  });
  return orca_queued_ <= 0 && !orca_processing_;
}

::testing::AssertionResult OrcaSession::wait_quiet(int quiet_ms, int timeout_ms) {
  auto quiet = [&] {
    auto all = heard();
    if (all.empty()) return false;
    double last = 0;
    for (const auto& u : all) {
      if (u.spoken()) return false;
      last = std::max(last, u.end);
    }
    return now() - last >= quiet_ms / 1000.0 && orca_caught_up();
  };
  if (pump_until(quiet, timeout_ms)) return ::testing::AssertionSuccess();
  return fail("the speech never went quiet", now() - timeout_ms / 1000.0);
}

::testing::AssertionResult OrcaSession::heard_times(const std::string& speaker, const std::string& part,
                                                    int times, double since) {
  const auto count = [&](int* whole, int* other) {
    *whole = *other = 0;
    const auto all = heard(since);
    for (const auto& u : all)
      if (u.speaker == speaker && contains(u.text, part) && !yielded(u, all)) (u.whole() ? *whole : *other)++;
  };
  int whole = 0, other = 0;
  // The hearings asked for first (on a loaded machine a text may come after
  // a second of silence), then quiet, then the count.
  pump_until([&] { return count(&whole, &other), whole >= times; }, kWaitMs);
  if (auto q = wait_quiet(); !q) return q;
  count(&whole, &other);
  if (whole == times && other == 0) return ::testing::AssertionSuccess();
  return fail(speaker + " said \"" + part + "\" " + std::to_string(whole) + " times whole and " +
                  std::to_string(other) + " times cut, not " + std::to_string(times) + " times whole",
              since);
}

::testing::AssertionResult OrcaSession::heard_once(const std::string& speaker, const std::string& part,
                                                   double since) {
  return heard_times(speaker, part, 1, since);
}

::testing::AssertionResult OrcaSession::never_cut(double since, const std::string& speaker) {
  if (auto q = wait_quiet(); !q) return q;
  const auto all = heard(since);
  for (const auto& u : all)
    if (u.cut && (speaker.empty() || u.speaker == speaker) && !yielded(u, all))
      return fail("\"" + u.text + "\" (" + u.speaker + ") was cut off", since);
  return ::testing::AssertionSuccess();
}

bool OrcaSession::yielded(const Utterance& cut, const std::vector<Utterance>& all) {
  return cut.speaker == kProgram && cut.cut && std::any_of(all.begin(), all.end(), [&](const Utterance& u) {
           return u.speaker == kOrca && u.begin >= cut.end - 0.05 && u.begin <= cut.end + 0.05;
         });
}

::testing::AssertionResult OrcaSession::heard_in_full_after(const std::string& speaker, const std::string& part,
                                                            const std::string& before, double since) {
  if (auto h = wait_heard(speaker, part, since); !h) return h;
  auto all = heard(since);
  auto first = std::find_if(all.begin(), all.end(), [&](const Utterance& u) { return contains(u.text, before); });
  if (first == all.end()) return fail("\"" + before + "\" was never said", since);
  if (first->spoken()) return fail("\"" + before + "\" is still spoken", since);
  for (const auto& u : all)
    if (u.speaker == speaker && contains(u.text, part) && u.whole() && u.begin >= first->end)
      return ::testing::AssertionSuccess();
  return fail("\"" + part + "\" was not heard whole after \"" + before + "\"", since);
}

}  // namespace vorlent::testing
