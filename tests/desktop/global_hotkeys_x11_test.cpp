// The global hotkeys against the real X display (Xvfb): combinations are
// typed with XTest by a second client, as a user would type them while
// another program has the focus.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "platform/x11_undef.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/global_hotkeys.h"
#include "platform/global_hotkeys.h"
#include "x11_values.h"
#include "x_key_client.h"

namespace vorlent::desktop {
namespace {

using testing::kXFalse;
using testing::kXTrue;
using testing::XKeyClient;

// Types key combinations from a second X client and checks which action they reach.
// set_up_like_the_main_window registers callbacks that record their names and sends GUI work to
// gui_queue; press types one combination, runs that queue on the test's thread and returns the
// names recorded. A gui: prefix marks a callback that ran on the test's thread. Since others run
// on the hotkey thread, seen and gui_queue are shared between threads and guarded by m. Grabs hold
// for the whole display, so TearDown must release them before the next test. The last two tests
// press no keys.
bool wait_until(const std::function<bool()>& done, int ms = 2000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct Entry {
  KeySym key;
  const char* combination;
  const char* expected;  // what the press reaches
};

// The fourteen combinations in force and what each one reaches.
const Entry kTable[] = {
    {XK_Right, "ctrl+alt+shift+right", "audio_seek_forward"},
    {XK_Left, "ctrl+alt+shift+left", "audio_seek_backward"},
    {XK_Up, "ctrl+alt+shift+up", "audio_volume_up"},
    {XK_Down, "ctrl+alt+shift+down", "audio_volume_down"},
    {XK_Prior, "ctrl+alt+shift+page_up", "previous_video"},
    {XK_Next, "ctrl+alt+shift+page_down", "next_video"},
    {XK_Home, "ctrl+alt+shift+home", "audio_toggle_playback"},
    {XK_End, "ctrl+alt+shift+end", "menu:stop"},
    {XK_p, "ctrl+alt+shift+p", "toggle_window_visibility"},
    {XK_i, "ctrl+alt+shift+i", "gui:open_sync_dialog"},
    {XK_bracketright, "ctrl+alt+shift+]", "audio_increase_rate"},
    {XK_equal, "ctrl+alt+shift+=", "audio_increase_rate"},
    {XK_bracketleft, "ctrl+alt+shift+[", "audio_decrease_rate"},
    {XK_backslash, "ctrl+alt+shift+\\", "audio_reset_rate"},
};

// Twelve names serve fourteen combinations: ] and = share audio_increase_rate, and End has no name
// here because it goes through the menu.
const char* kCallbackNames[] = {"audio_seek_forward", "audio_seek_backward", "audio_volume_up",
                                "audio_volume_down",  "previous_video",      "next_video",
                                "audio_toggle_playback", "toggle_window_visibility", "open_sync_dialog",
                                "audio_increase_rate", "audio_decrease_rate", "audio_reset_rate"};

// Records menu calls under a prefix of their own, which tells the menu route from a registered
// callback. record has to be set before a call arrives, since calling an empty std::function
// throws.
struct Menu : MenuPlaybackTarget {
  std::function<void(const std::string&)> record;
  bool audio = true;
  bool is_audio_mode() const override { return audio; }
  void on_play_previous_item_menu() override { record("menu:previous"); }
  void on_play_next_item_menu() override { record("menu:next"); }
  void on_play_pause_menu() override { record("menu:pause"); }
  void on_volume_decrease_menu() override { record("menu:down"); }
  void on_volume_increase_menu() override { record("menu:up"); }
  void on_stop_playback_menu() override { record("menu:stop"); }
};

class GlobalHotkeysX11 : public ::testing::Test {
 protected:
  XKeyClient client;
  std::mutex m;
  std::vector<std::string> seen;
  // Work queued for "the GUI thread", which is the test's own thread here.
  std::deque<std::function<void()>> gui_queue;
  std::shared_ptr<Menu> menu = std::make_shared<Menu>();
  bool gui_marks = true;  // record the GUI-thread runs of queued callbacks

  void SetUp() override {
    if (!client.dpy) GTEST_SKIP() << "no X display";
    set_global_hotkey_backend_factory(nullptr);
    menu->record = [this](const std::string& s) { record(s); };
  }
  // Runs after a skipped SetUp too, and after tests that have cleaned up themselves, so a clean-up
  // with nothing running must be harmless.
  void TearDown() override { cleanup_global_hotkeys(); }

  void record(const std::string& s) {
    std::lock_guard lock(m);
    seen.push_back(s);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(m);
    auto out = std::move(seen);
    seen.clear();
    return out;
  }
  // Takes the queue out under the lock and runs it after the lock is released: the work calls
  // record, which locks the same mutex and would deadlock. Work queued meanwhile waits for the
  // next call.
  void drain_gui() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(m);
      work.swap(gui_queue);
    }
    for (auto& w : work) w();
  }
  // The main window's set-up, with every callback recording its name.
  std::shared_ptr<GlobalHotkeyManager> set_up_like_the_main_window() {
    auto manager = get_global_hotkey_manager();
    manager->set_gui_dispatcher([this](std::function<void()> work) {
      std::lock_guard lock(m);
      gui_queue.push_back(std::move(work));
    });
    for (const char* name : kCallbackNames) {
      std::string n = name;
      // Taken at registration, when the test's thread is the one running; the lambda compares it
      // with the thread that calls it later.
      const std::thread::id test_thread = std::this_thread::get_id();
      manager->register_callback(n, [this, n, test_thread] {
        record(std::this_thread::get_id() == test_thread ? "gui:" + n : n);
      });
    }
    EXPECT_TRUE(manager->register_menu_playback_hotkeys(menu));
    EXPECT_TRUE(manager->start_hotkeys());
    return manager;
  }
  // Types the combination and waits for what it reaches (the queued
  // GUI-thread work is run as the window's loop would).
  std::vector<std::string> press(KeySym key, int settle_ms = 150) {
    take();
    client.type_combination(key);
    std::vector<std::string> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
    // Waits the full time even after a first name has come, so that a second, unwanted call is
    // seen and an empty result means something.
    while (std::chrono::steady_clock::now() < end) {
      drain_gui();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain_gui();
    return take();
  }
};

TEST_F(GlobalHotkeysX11, EachCombinationReachesItsCallback) {
  auto manager = set_up_like_the_main_window();
  ASSERT_TRUE(manager->is_available());
  EXPECT_TRUE(manager->refused().empty());
  std::vector<std::string> in_force;
  for (const auto& e : kTable) in_force.push_back(e.combination);
  // The manager lists its combinations in sorted order, the table does not.
  std::sort(in_force.begin(), in_force.end());
  EXPECT_EQ(manager->combinations(), in_force);
  for (const auto& e : kTable)
    EXPECT_EQ(press(e.key), std::vector<std::string>{e.expected}) << e.combination;

  // End stops only in audio mode; the mode is read when the queued call runs.
  menu->audio = false;
  EXPECT_TRUE(press(XK_End).empty());
  menu->audio = true;

  // A second start answers false and leaves the table and the grabs alone.
  EXPECT_FALSE(manager->start_hotkeys());
  EXPECT_EQ(manager->combinations(), in_force);
  EXPECT_EQ(press(XK_Home), std::vector<std::string>{"audio_toggle_playback"});

  // A callback registered while running takes effect at the next press.
  manager->register_callback("audio_reset_rate", [this] { record("new reset"); });
  EXPECT_EQ(press(XK_backslash), std::vector<std::string>{"new reset"});
}

TEST_F(GlobalHotkeysX11, UnregisteredCallbacksAndThrowingActionsKeepTheHookAlive) {
  auto manager = get_global_hotkey_manager();
  manager->register_callback("audio_seek_forward", [] { throw std::runtime_error("boom"); });
  manager->register_callback("audio_seek_backward", [this] { record("back"); });
  // Starts although most callbacks are missing; a callback is looked up at the press.
  ASSERT_TRUE(manager->start_hotkeys());
  EXPECT_TRUE(press(XK_Up).empty()) << "no callback registered yet";
  // An exception that left a thread's function would end the whole process, so it has to be caught
  // around the action.
  EXPECT_TRUE(press(XK_Right).empty());
  EXPECT_EQ(press(XK_Left), std::vector<std::string>{"back"}) << "the hook thread survived the throw";
}

TEST_F(GlobalHotkeysX11, CombinationHeldByAnotherClientIsSkipped) {
  // X gives a key with its modifiers to one client at a time, so the manager's own grab of this
  // combination fails. The set-up still expects start_hotkeys to answer true: one refusal does not
  // stop the rest.
  ASSERT_TRUE(client.grab(XK_p));
  auto manager = set_up_like_the_main_window();
  EXPECT_EQ(manager->refused(), std::vector<std::string>{"ctrl+alt+shift+p"});
  EXPECT_TRUE(press(XK_p).empty());
  EXPECT_EQ(press(XK_Left), std::vector<std::string>{"audio_seek_backward"});
  EXPECT_EQ(press(XK_bracketleft), std::vector<std::string>{"audio_decrease_rate"});
  client.ungrab(XK_p);
}

TEST_F(GlobalHotkeysX11, NumLockAndCapsLockOnStillWork) {
  set_up_like_the_main_window();
  // X compares a grab's modifiers exactly, and the locks are modifiers too: a grab for
  // Ctrl+Alt+Shift alone does not match while Num Lock is on, so each lock state needs a grab that
  // covers it.
  for (KeySym lock : {XK_Num_Lock, XK_Caps_Lock}) {
    client.tap(lock);
    XkbStateRec state;
    XkbGetState(client.dpy, XkbUseCoreKbd, &state);
    // Without this check a tap that did nothing would let the test pass with no lock on.
    EXPECT_NE(state.locked_mods, 0) << "the lock is on";
    EXPECT_EQ(press(XK_Down), std::vector<std::string>{"audio_volume_down"}) << XKeysymToString(lock);
    // The lock belongs to the display, so it is turned off again for the next round and the next
    // test.
    client.tap(lock);
  }
}

TEST_F(GlobalHotkeysX11, FocusedWindowStillGetsTheKey) {
  // A window of another program with the keyboard focus.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(other, w, KeyPressMask | ExposureMask);
  XMapWindow(other, w);
  XSync(other, kXFalse);
  // Focus can be given only to a viewable window; asking earlier is a BadMatch error, which by
  // default ends the program.
  ASSERT_TRUE(wait_until([&] {
    XWindowAttributes a;
    XGetWindowAttributes(other, w, &a);
    return a.map_state == IsViewable;
  }));
  XSetInputFocus(other, w, RevertToParent, CurrentTime);
  // Requests of different connections have no order between them; the sync puts the focus in place
  // before the other client types.
  XSync(other, kXFalse);

  set_up_like_the_main_window();
  EXPECT_EQ(press(XK_Home), std::vector<std::string>{"audio_toggle_playback"});
  bool got_key = wait_until([&] {
    // The presses of the modifiers and Expose events come through the same queue and are passed
    // over.
    while (XPending(other)) {
      XEvent ev;
      XNextEvent(other, &ev);
      if (ev.type == KeyPress && ev.xkey.keycode == XKeysymToKeycode(other, XK_Home)) return true;
    }
    return false;
  });
  EXPECT_TRUE(got_key) << "the press was replayed to the focused window";
  // The keyboard is not left frozen: a plain key reaches the window too.
  client.tap(XK_a);
  EXPECT_TRUE(wait_until([&] {
    while (XPending(other)) {
      XEvent ev;
      XNextEvent(other, &ev);
      if (ev.type == KeyPress && ev.xkey.keycode == XKeysymToKeycode(other, XK_a)) return true;
    }
    return false;
  }));
  XDestroyWindow(other, w);
  XCloseDisplay(other);
}

TEST_F(GlobalHotkeysX11, AfterCleanUpNothingFiresAndEveryCombinationIsFree) {
  auto manager = set_up_like_the_main_window();
  EXPECT_EQ(press(XK_Right), std::vector<std::string>{"audio_seek_forward"});
  cleanup_global_hotkeys();
  // The local pointer keeps the old manager alive after the clean-up, so it can still be
  // questioned, and the fresh one below cannot get the same address.
  EXPECT_FALSE(manager->active());
  EXPECT_TRUE(manager->combinations().empty());
  EXPECT_FALSE(manager->callback("audio_seek_forward")) << "stop empties the callbacks";
  for (const auto& e : kTable) {
    EXPECT_TRUE(press(e.key, 60).empty()) << e.combination;
    // A grab by this client succeeds only when no other client holds the combination, which makes
    // it the proof of release.
    EXPECT_TRUE(client.grab(e.key)) << e.combination << " is still grabbed";
    client.ungrab(e.key);
  }
  // A later manager is fresh and stopped.
  auto fresh = get_global_hotkey_manager();
  EXPECT_NE(fresh, manager);
  EXPECT_FALSE(fresh->active());
}

TEST_F(GlobalHotkeysX11, StopFromAnActionReleasesTheGrabs) {
  auto manager = get_global_hotkey_manager();
  manager->register_callback("toggle_window_visibility", [this] {
    // Runs on the thread that delivers hotkeys, so the clean-up must not wait for that thread to
    // end. The record after it shows that it returned.
    cleanup_global_hotkeys();
    record("stopped");
  });
  ASSERT_TRUE(manager->start_hotkeys());
  EXPECT_EQ(press(XK_p), std::vector<std::string>{"stopped"});
  // The release may come only after the action has returned, so it is polled.
  EXPECT_TRUE(wait_until([&] {
    bool free = client.grab(XK_Right);
    if (free) client.ungrab(XK_Right);
    return free;
  }));
}

TEST(KeyCombination, NamesAndRefusals) {
  struct Case {
    const char* text;
    bool ok;
    unsigned keysym;
  };
  // Printable keys have their character code as keysym, 0x5c for the backslash; page_up is 0xff55.
  // Refused are a missing key, an unknown modifier, a capital letter, f13 and empty text; their 0
  // is not compared.
  const Case cases[] = {
      {"ctrl+alt+shift+page_up", true, 0xff55}, {"ctrl+alt+shift+\\", true, 0x5c},
      {"ctrl+alt+shift+=", true, 0x3d},         {"ctrl+alt+shift+p", true, 0x70},
      {"alt+end", true, 0xff57},                {"ctrl+alt+shift+", false, 0},
      {"windows+p", false, 0},                  {"ctrl+alt+shift+P", false, 0},
      {"ctrl+alt+shift+f13", false, 0},         {"", false, 0},
  };
  for (const auto& c : cases) {
    auto combo = platform::parse_key_combination(c.text);
    EXPECT_EQ(combo.has_value(), c.ok) << c.text;
    if (combo) {
      EXPECT_EQ(combo->keysym, c.keysym) << c.text;
    }
  }
}

TEST(GlobalHotkeyManagerWithoutDisplay, NoBackEndAnswersFalseButKeepsCallbacks) {
  const char* display = std::getenv("DISPLAY");
  // Copied because the setenv that follows may invalidate the pointer from getenv.
  std::string saved = display ? display : "";
  setenv("DISPLAY", ":4711", 1);
  GlobalHotkeyManager manager;
  // Only the constructor sees the false display. The manager stays without a back end afterwards,
  // although DISPLAY is back as it was.
  if (display) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
  EXPECT_FALSE(manager.is_available());
  EXPECT_FALSE(manager.register_hotkey("ctrl+alt+shift+p", [] {}));
  EXPECT_FALSE(manager.register_menu_playback_hotkeys(std::make_shared<Menu>()));
  manager.register_callback("open_sync_dialog", [] {});
  EXPECT_TRUE(manager.callback("open_sync_dialog"));
  EXPECT_FALSE(manager.start_hotkeys());
  EXPECT_TRUE(manager.combinations().empty());
}

}  // namespace
}  // namespace vorlent::desktop
