// The X11 side of the global hotkeys: an XCB connection of our own, a
// synchronous passive grab per combination on the root window, and a thread
// that replays every grabbed press to the focused window before it runs the
// action. XCB reports a refused grab on the request itself, so the
// process-wide Xlib error handler GDK relies on is never touched.
#include "platform/global_hotkeys.h"

#include <poll.h>
#include <unistd.h>
#include <fcntl.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"

namespace vorlent::platform {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint32_t kAltLeftKeysym = 0xffe9;
constexpr std::uint32_t kAltRightKeysym = 0xffea;

struct NamedKey {
  const char* name;
  std::uint32_t keysym;
};

constexpr NamedKey kNamedKeys[] = {
    {"right", 0xff53},     {"left", 0xff51}, {"up", 0xff52},  {"down", 0xff54},
    {"page_up", 0xff55},   {"page_down", 0xff56}, {"home", 0xff50}, {"end", 0xff57},
    {"]", 0x5d},           {"=", 0x3d},      {"[", 0x5b},     {"\\", 0x5c},
};

}  // namespace

// Splits at the last "+": "ctrl+alt+]" gives the key "]" and the modifiers "ctrl+alt". At least
// one modifier is required, since "a" has no "+" and "+a" leaves an empty modifier name, which is
// refused like an unknown one.
std::optional<KeyCombination> parse_key_combination(const std::string& text) {
  KeyCombination combo;
  std::vector<std::string> parts;
  size_t start = 0;
  // The key is whatever follows the last "+", so that "\" and "=" stand as
  // they are.
  size_t last = text.rfind('+');
  if (last == std::string::npos || last + 1 >= text.size()) return std::nullopt;
  const std::string key = text.substr(last + 1);
  const std::string modifiers = text.substr(0, last);
  // With <=, an empty modifier text still yields one empty part, which the check below turns down.
  while (start <= modifiers.size()) {
    size_t plus = modifiers.find('+', start);
    if (plus == std::string::npos) plus = modifiers.size();
    parts.push_back(modifiers.substr(start, plus - start));
    start = plus + 1;
  }
  for (const auto& m : parts) {
    if (m == "ctrl") combo.ctrl = true;
    else if (m == "alt") combo.alt = true;
    else if (m == "shift") combo.shift = true;
    else return std::nullopt;
  }
  for (const auto& k : kNamedKeys)
    if (key == k.name) combo.keysym = k.keysym;
  if (combo.keysym == 0 && key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    // The keysym of a lowercase letter or digit equals its character code, so "a" is 0x61.
    // Uppercase letters are refused.
    if (std::islower(c) || std::isdigit(c)) combo.keysym = c;
  }
  if (combo.keysym == 0) return std::nullopt;
  return combo;
}

// Owned jointly by the layer and the hook thread's lambda, so it outlasts whichever of them ends
// first.
struct GlobalHotkeys::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  std::uint16_t numlock_mask = 0;
  std::uint16_t alt_mask = XCB_MOD_MASK_1;
  // The two ends of a pipe that gets the hook thread out of poll before its timeout.
  int wake_read = -1, wake_write = -1;
  std::atomic<bool> stopping{false};
  std::thread::id hook_thread;
  std::thread thread;

  std::mutex mutex;  // guards `grabs` and the keymap
  // (keycode, modifiers without CapsLock/NumLock) -> action
  std::map<std::pair<xcb_keycode_t, std::uint16_t>, Action> grabs;
  xcb_keycode_t min_keycode = 0;
  int keysyms_per_keycode = 0;
  std::vector<xcb_keysym_t> keymap;

  // Runs once the last owner lets go, thus after the loop has ended, so nothing still uses the
  // connection or the pipe.
  ~State() {
    if (connection) xcb_disconnect(connection);
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }

  // The keymap is a flat table with keysyms_per_keycode entries for each keycode. With min_keycode
  // 8 and 7 entries per key, index 15 belongs to keycode 8 + 15 / 7 = 10. A key that carries the
  // keysym in several columns is listed once. Once the thread runs, callers hold the mutex.
  std::vector<xcb_keycode_t> keycodes_of(std::uint32_t keysym) const {
    std::vector<xcb_keycode_t> out;
    if (keysyms_per_keycode <= 0) return out;
    for (size_t i = 0; i < keymap.size(); ++i)
      if (keymap[i] == keysym) {
        auto code = static_cast<xcb_keycode_t>(min_keycode + i / keysyms_per_keycode);
        if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
      }
    return out;
  }

  // Called before the hook thread starts, so it takes no lock. If the mapping cannot be read the
  // keymap stays empty, and every later registration fails for want of a keycode.
  void read_keymap() {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    min_keycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!reply) return;
    keysyms_per_keycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    keymap.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    free(reply);

    // NumLock's and Alt's bits come from the modifier map, as the server has them.
    auto* mods = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!mods) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
    const int per = mods->keycodes_per_modifier;
    auto numlock = keycodes_of(kNumLockKeysym);
    auto alt = keycodes_of(kAltLeftKeysym);
    auto alt_r = keycodes_of(kAltRightKeysym);
    alt.insert(alt.end(), alt_r.begin(), alt_r.end());
    bool alt_found = false;
    // The reply holds eight rows of `per` keycodes, in the order Shift, Lock, Control, Mod1 to
    // Mod5. Row m stands for bit 1 << m, so row 3 gives 8, which is XCB_MOD_MASK_1.
    for (int m = 3; m < 8; ++m)  // Mod1 .. Mod5
      for (int k = 0; k < per; ++k) {
        xcb_keycode_t code = codes[m * per + k];
        // Zero fills the unused slots of a row.
        if (code == 0) continue;
        auto bit = static_cast<std::uint16_t>(1u << m);
        if (std::count(numlock.begin(), numlock.end(), code)) numlock_mask = bit;
        // The first row that holds an Alt key wins; without one, alt_mask keeps its default of
        // Mod1.
        if (!alt_found && std::count(alt.begin(), alt.end(), code)) {
          alt_mask = bit;
          alt_found = true;
        }
      }
    free(mods);
  }

  // The server matches a grab's modifiers exactly, so each lock state needs a grab of its own. For
  // Control (4) with NumLock on Mod2 (16) these are 4, 6, 20 and 22. Grabbing and ungrabbing both
  // use this list, so they cover the same set.
  std::vector<std::uint16_t> variants(std::uint16_t base) const {
    std::vector<std::uint16_t> out{base, static_cast<std::uint16_t>(base | XCB_MOD_MASK_LOCK)};
    if (numlock_mask) {
      out.push_back(static_cast<std::uint16_t>(base | numlock_mask));
      out.push_back(static_cast<std::uint16_t>(base | numlock_mask | XCB_MOD_MASK_LOCK));
    }
    return out;
  }

  void wake() {
    char c = 1;
    // The pipe does not block. If it is full the write fails, but the bytes already waiting wake
    // the thread just as well.
    if (wake_write >= 0) (void)!::write(wake_write, &c, 1);
  }

  void ungrab_all() {
    std::map<std::pair<xcb_keycode_t, std::uint16_t>, Action> gone;
    {
      std::lock_guard lock(mutex);
      // Emptying the map under the lock keeps the requests and the round trip below outside it.
      gone.swap(grabs);
    }
    for (const auto& [key, action] : gone)
      for (std::uint16_t mods : variants(key.second)) xcb_ungrab_key(connection, key.first, root, mods);
    // A round trip: the grabs are gone once this returns.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }

  // Runs on the hook thread for each grabbed press. The replay comes before the lookup, so a press
  // with no action still reaches the focused window and the keyboard does not stay frozen.
  void handle_press(const xcb_key_press_event_t* ev) {
    // The keyboard is frozen until we answer: let the press go on to the
    // focused window first, then act.
    xcb_allow_events(connection, XCB_ALLOW_REPLAY_KEYBOARD, ev->time);
    // Requests are buffered; without the flush the keyboard would stay frozen while the action
    // runs.
    xcb_flush(connection);
    // Brings the state back to the form used as map key. The 0xff drops the pointer button bits,
    // and the lock bits go as well: Control, CapsLock and NumLock on Mod2 (0x16) become 0x04.
    const auto mods = static_cast<std::uint16_t>(ev->state & ~(XCB_MOD_MASK_LOCK | numlock_mask) & 0xff);
    Action action;
    {
      std::lock_guard lock(mutex);
      auto it = grabs.find({ev->detail, mods});
      // Copied so that the action runs without the lock; it may then register another combination
      // without deadlock.
      if (it != grabs.end()) action = it->second;
    }
    if (!action) return;
    // An exception that left the thread's function would end the whole process.
    try {
      action();
    } catch (const std::exception& e) {
      log_warning(std::string("global hotkey action failed: ") + e.what());
    } catch (...) {
      log_warning("global hotkey action failed");
    }
  }

  void loop() {
    const int xfd = xcb_get_file_descriptor(connection);
    while (!stopping.load()) {
      // The queue is emptied before poll, because events XCB has already read into memory no
      // longer make the socket readable.
      while (xcb_generic_event_t* ev = xcb_poll_for_event(connection)) {
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS)
          handle_press(reinterpret_cast<xcb_key_press_event_t*>(ev));
        free(ev);
        if (stopping.load()) break;
      }
      if (stopping.load() || xcb_connection_has_error(connection)) break;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read, POLLIN, 0}};
      // The timeout makes the loop look at the queue and the stop flag at least every half second
      // while it is idle.
      if (::poll(fds, 2, 500) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        char buf[64];
        // Reads until the non-blocking pipe is empty; leftover bytes would make the next poll
        // return at once.
        while (::read(wake_read, buf, sizeof buf) > 0) {
        }
      }
    }
    // Done on this thread as its last step, so a stop() that joins returns with the grabs
    // released.
    if (!xcb_connection_has_error(connection)) ungrab_all();
  }
};

GlobalHotkeys::GlobalHotkeys(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool GlobalHotkeys::display_available() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::open() {
  auto state = std::make_shared<State>();
  int screen_number = 0;
  state->connection = xcb_connect(nullptr, &screen_number);
  // Early returns need no cleanup here: the state's destructor closes whatever was opened so far.
  if (!state->connection || xcb_connection_has_error(state->connection)) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
  // Steps to the screen that the display name selects, since grabs belong to that screen's root
  // window.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  state->root = it.data->root;
  state->read_keymap();
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  state->wake_read = fds[0];
  state->wake_write = fds[1];
  // The thread keeps the state alive, so the layer may be dropped even from
  // one of its own actions.
  state->thread = std::thread([state] { state->loop(); });
  state->hook_thread = state->thread.get_id();
  return std::unique_ptr<GlobalHotkeys>(new GlobalHotkeys(state));
}

GlobalHotkeys::~GlobalHotkeys() { stop(); }

bool GlobalHotkeys::running() const { return state_ && !state_->stopping.load(); }

bool GlobalHotkeys::register_hotkey(const std::string& combination, Action action) {
  if (!running() || !action) return false;
  auto combo = parse_key_combination(combination);
  if (!combo) return false;
  State& s = *state_;
  std::uint16_t base = 0;
  if (combo->ctrl) base |= XCB_MOD_MASK_CONTROL;
  if (combo->alt) base |= s.alt_mask;
  if (combo->shift) base |= XCB_MOD_MASK_SHIFT;
  std::vector<xcb_keycode_t> codes;
  {
    std::lock_guard lock(s.mutex);
    codes = s.keycodes_of(combo->keysym);
  }
  if (codes.empty()) return false;
  // When several keys carry the keysym, the one with the lowest keycode is grabbed.
  const xcb_keycode_t code = codes.front();
  {
    std::lock_guard lock(s.mutex);
    auto it = s.grabs.find({code, base});
    if (it != s.grabs.end()) {
      // The grabs are already held, so only the action changes and the server is not asked again.
      it->second = std::move(action);
      return true;
    }
  }
  std::vector<std::uint16_t> done;
  for (std::uint16_t mods : s.variants(base)) {
    // The synchronous keyboard mode freezes the keyboard at a press until handle_press replays it.
    // The checked form returns a refusal to this call instead of putting it in the event queue.
    xcb_void_cookie_t cookie = xcb_grab_key_checked(s.connection, 1, s.root, mods, code,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    if (xcb_generic_error_t* error = xcb_request_check(s.connection, cookie)) {
      free(error);
      // All variants or none: if the CapsLock one is refused, the plain one grabbed before it is
      // released.
      for (std::uint16_t undo : done) xcb_ungrab_key(s.connection, code, s.root, undo);
      xcb_flush(s.connection);
      return false;
    }
    done.push_back(mods);
  }
  {
    std::lock_guard lock(s.mutex);
    // Stored only after every grab succeeded. A press that arrives earlier is replayed but finds
    // no action.
    s.grabs[{code, base}] = std::move(action);
  }
  // Events read while the grab was checked wait in XCB's queue.
  s.wake();
  return true;
}

void GlobalHotkeys::stop() {
  if (!state_) return;
  // Taking the pointer out makes later calls return at the top, while the local copy keeps the
  // state alive to the end of this one.
  std::shared_ptr<State> state = std::move(state_);
  // Set before the wake, so the woken thread finds the flag and leaves its loop.
  state->stopping = true;
  state->wake();
  if (!state->thread.joinable()) return;
  // A thread cannot join itself, so a stop from within an action lets it go instead.
  if (std::this_thread::get_id() == state->hook_thread)
    state->thread.detach();  // ends after the running action; the state lives on with it
  else
    state->thread.join();
}

}  // namespace vorlent::platform
