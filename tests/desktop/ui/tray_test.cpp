// The tray icon in the real main window under Xvfb. The test plays the tray
// host (it owns _NET_SYSTEM_TRAY_S0 and records dock requests) and the
// notification daemon (org.freedesktop.Notifications on a session bus it
// starts), so both are seen exactly as the desktop would see them.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/taskbar.h>
#include <wx/weakref.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/app_info.h"
#include "desktop/tray_icon_image.h"
#include "desktop/ui/desktop_feature.h"
#include "desktop/ui/system_tray_manager.h"
#include "platform/ui/accessibility_fixes.h"
#include "support/list_window.h"
#include "support/notice_daemon.h"
#include "support/temp_home.h"

// Last: X11's macros (None, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/x11_undef.h"

#include "../x11_values.h"

namespace vorlent::testing {
namespace {

// Set by main to a daemon on its own stack, which outlives every test. Tray::SetUp() stops a test
// while this is null or the daemon is not ready.
NoticeDaemon* g_daemon = nullptr;

// ---- the tray host -----------------------------------------------------------

class TrayHostClient {
 public:
  // Becomes the tray host over an X connection of its own, so dock messages queue here and not in
  // GTK's event loop. A test that needs tray support makes this object before it opens the window.
  TrayHostClient() {
    dpy_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
    selection_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", kXFalse);
    opcode_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", kXFalse);
    // Ownership comes before the announcement: a client that hears MANAGER looks up the
    // selection's owner and must find this window.
    XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
    // The announcement a tray host makes when it starts.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = DefaultRootWindow(dpy_);
    ev.xclient.message_type = XInternAtom(dpy_, "MANAGER", kXFalse);
    // Format 32 selects the data.l array filled below: the time, the selection taken and its new
    // owner.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = static_cast<long>(selection_);
    ev.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(dpy_, DefaultRootWindow(dpy_), kXFalse, StructureNotifyMask, &ev);
    // Waits until the server has handled the requests above, so the ownership is visible to other
    // connections when the constructor returns.
    XSync(dpy_, kXFalse);
  }
  // Gives the selection up before the window goes, so the next test starts without a tray host.
  ~TrayHostClient() {
    XSetSelectionOwner(dpy_, selection_, kXNone, CurrentTime);
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  // Asks the server instead of trusting the earlier call, so it turns false if another client has
  // taken the selection.
  bool owns() const { return XGetSelectionOwner(dpy_, selection_) == window_; }
  // The dock requests received so far (the icons' windows).
  int dock_requests() {
    // Drains what has arrived without blocking. No XSelectInput is needed: an event sent with an
    // empty mask goes to the client that created the window.
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      // In the tray protocol data.l[1] holds the opcode, and 0 is the request to dock.
      if (ev.type == ClientMessage && ev.xclient.message_type == opcode_ && ev.xclient.data.l[1] == 0)
        ++docks_;
    }
    return docks_;
  }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
  Atom selection_ = 0, opcode_ = 0;
  // A running total that is not reset between calls, so a second docking shows as 2.
  int docks_ = 0;
};

// The notices for the two outcomes of Esc: hidden when there is a tray host, minimised when there
// is none.
const Notice kHidden{"Vorlent", "Vorlent", "已隐藏到系统托盘"};
const Notice kMinimised{"Vorlent", "Vorlent", "窗口已最小化"};

// Keeps a weak reference beside the fixture's raw frame pointer, because a test may end the main
// window and leave that pointer dangling.
struct Tray : ListWindow {
  wxWeakRef<wxFrame> weak;
  void SetUp() override {
    ListWindow::SetUp();
    ASSERT_TRUE(g_daemon && g_daemon->ready()) << "no test notification daemon";
    // Drops notices left by an earlier test, so each test starts from an empty list.
    g_daemon->take();
  }
  void TearDown() override {
    // A window that is already gone reads as null here, and the base class then gets null instead
    // of a pointer to a deleted frame.
    if (!weak) frame = nullptr;
    ListWindow::TearDown();
  }
  // Tests call this and not open() directly: without the weak reference, TearDown() would forget a
  // window that is still alive.
  bool open_window() {
    if (!open(false)) return false;
    weak = frame;
    return true;
  }
  app::SystemTrayManager& tray() {
    return *dynamic_cast<app::SystemTrayManager*>(frame->desktop().tray_manager());
  }
  // Accepts either state for the minimise test. The tray tests check IsShown() by itself, since
  // they need a real hide.
  bool hidden() { return !frame->IsShown() || frame->IsIconized(); }
  // Sends the menu event straight to the icon's handler, with no popup opened. A failed ASSERT
  // here leaves only this helper; the calling test goes on.
  void tray_menu(app::SystemTrayManager& t, int id) {
    ASSERT_NE(t.tray_icon(), nullptr);
    wxCommandEvent click(wxEVT_MENU, id);
    t.tray_icon()->ProcessEvent(click);
    pump(100);
  }
};

// No TrayHostClient is made, so the selection has no owner and Esc must fall back to minimising.
TEST_F(Tray, WithoutATrayHostEscMinimisesAndSaysSo) {
  ASSERT_TRUE(open_window());
  EXPECT_FALSE(tray().tray_supported());
  key(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return hidden(); }, 2000));
  ASSERT_TRUE(pump_until([&] { return !g_daemon->seen().empty(); }, 3000));
  // The whole list is compared, so a second notice would fail as well.
  EXPECT_EQ(g_daemon->take(), std::vector<Notice>{kMinimised});
  EXPECT_EQ(tray().tray_icon(), nullptr);
}

TEST_F(Tray, FirstEscDocksTheIconThenHidesThenNotifies) {
  TrayHostClient host;
  ASSERT_TRUE(host.owns());
  ASSERT_TRUE(open_window());
  ASSERT_TRUE(tray().tray_supported());
  EXPECT_EQ(host.dock_requests(), 0) << "no icon before the first hide";

  key(GDK_KEY_Escape);
  EXPECT_TRUE(tray().is_tray_running());
  EXPECT_TRUE(pump_until([&] { return host.dock_requests() == 1; }, 2000)) << "the icon asked to dock";
  // The first hide is delayed until the icon has had time to appear; a window that vanished within
  // these 150 ms would fail the next check.
  pump(150);
  EXPECT_TRUE(frame->IsShown()) << "the window stays while the icon comes up";
  ASSERT_TRUE(pump_until([&] { return !frame->IsShown(); }, 2000));
  EXPECT_TRUE(g_daemon->seen().empty()) << "the notice follows the hide";
  ASSERT_TRUE(pump_until([&] { return !g_daemon->seen().empty(); }, 2000));
  EXPECT_EQ(g_daemon->take(), std::vector<Notice>{kHidden});

  // Restored from the tray, the icon stays; the next Esc hides at once.
  tray_menu(tray(), app::SystemTrayManager::kRestoreId);
  EXPECT_TRUE(pump_until([&] { return frame->IsShown() && !frame->IsIconized(); }, 2000));
  EXPECT_TRUE(tray().is_tray_running());
  // Esc goes to whatever has the keyboard focus, so the restored window is given it again first.
  give_toplevel_focus();
  key(GDK_KEY_Escape);
  // Only 50 ms, well under the 150 ms the window had to stay up the first time, so a hide that was
  // still delayed would be caught.
  pump(50);
  EXPECT_FALSE(frame->IsShown());
  ASSERT_TRUE(pump_until([&] { return !g_daemon->seen().empty(); }, 2000));
  EXPECT_EQ(g_daemon->take(), std::vector<Notice>{kHidden});
  EXPECT_EQ(host.dock_requests(), 1) << "one icon for the whole run";

  // Activating the icon brings the window back too.
  wxTaskBarIconEvent activate(wxEVT_TASKBAR_LEFT_DOWN, tray().tray_icon());
  tray().tray_icon()->ProcessEvent(activate);
  EXPECT_TRUE(pump_until([&] { return frame->IsShown(); }, 2000));
}

TEST_F(Tray, HotkeyHideShowsNoNotice) {
  TrayHostClient host;
  ASSERT_TRUE(open_window());
  frame->toggle_window_visibility();
  ASSERT_TRUE(pump_until([&] { return !frame->IsShown(); }, 3000));
  // Long enough for a late notice to turn up, as the Esc test shows that the notice follows the
  // hide.
  pump(1200);
  EXPECT_TRUE(g_daemon->seen().empty());
  frame->toggle_window_visibility();
  EXPECT_TRUE(pump_until([&] { return frame->IsShown(); }, 2000));
  // Hides a second time because the first hide is delayed for the icon and later ones are not;
  // both must stay silent.
  frame->toggle_window_visibility();
  EXPECT_TRUE(pump_until([&] { return !frame->IsShown(); }, 2000));
  pump(300);
  EXPECT_TRUE(g_daemon->seen().empty());
}

TEST_F(Tray, QuitFromTheMainWindowsTrayEndsTheWindow) {
  TrayHostClient host;
  ASSERT_TRUE(open_window());
  key(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !frame->IsShown(); }, 2000));
  tray_menu(tray(), app::SystemTrayManager::kQuitId);
  // The weak reference turns null when the frame is deleted, so frame itself must not be touched
  // from here on.
  EXPECT_TRUE(pump_until([&] { return !weak; }, 3000)) << "the main window closed";
}

TEST_F(Tray, QuitFromAnotherWindowsTrayClosesOnlyThatWindow) {
  TrayHostClient host;
  ASSERT_TRUE(open_window());
  auto* player = new wxFrame(nullptr, wxID_ANY, "player");
  wxWeakRef<wxFrame> player_ref(player);
  player->Show();
  auto manager = frame->desktop().make_tray(*player);
  // Borrowed from manager, which keeps ownership; it is not valid after manager.reset().
  auto* t = dynamic_cast<app::SystemTrayManager*>(manager.get());
  manager->hide_to_tray(false, false);
  ASSERT_TRUE(pump_until([&] { return !player->IsShown(); }, 2000));
  tray_menu(*t, app::SystemTrayManager::kQuitId);
  // The weak reference is tested first, since player may already be deleted and must not be asked
  // anything then.
  EXPECT_TRUE(pump_until([&] { return !player_ref || !player->IsShown(); }, 2000));
  pump(200);
  EXPECT_TRUE(weak) << "the main window stays";
  EXPECT_TRUE(frame->IsShown());
  manager.reset();
  if (player_ref) player->Destroy();
  pump(100);
}

TEST_F(Tray, WindowClosedBeforeTheDelayedHideIsSafe) {
  TrayHostClient host;
  ASSERT_TRUE(open_window());
  auto* player = new wxFrame(nullptr, wxID_ANY, "player");
  player->Show();
  auto manager = std::make_unique<app::SystemTrayManager>(*player);
  manager->hide_to_tray(true, true);
  // Closed at once, as the user may close a player: the delayed hide and
  // notice must find nothing to do.
  manager.reset();
  player->Destroy();
  // Keeps the event loop running so that a timer left behind would fire here, after its window and
  // manager are gone.
  pump(1300);
  EXPECT_TRUE(g_daemon->seen().empty());
  EXPECT_TRUE(frame->IsShown());
}

TEST(TrayIcon, Pixels) {
  auto rgb = desktop::tray_icon_pixels();
  // Three bytes a pixel, with no alpha. It is an ASSERT because at() below indexes without a
  // check.
  ASSERT_EQ(rgb.size(), static_cast<size_t>(desktop::kTrayIconSize * desktop::kTrayIconSize * 3));
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgb[static_cast<size_t>((y * desktop::kTrayIconSize + x) * 3)];
    // Packs the three bytes as 0xRRGGBB: 0x00, 0xA1, 0xD6 becomes 0x00A1D6.
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(at(4, 4), 0xFFFFFF);
  EXPECT_EQ(at(12, 32), 0x00A1D6);
  EXPECT_EQ(at(28, 32), 0xFFFFFF);
  EXPECT_EQ(at(32, 9), 0x00A1D6);
  EXPECT_EQ(at(60, 32), 0xFFFFFF);
  EXPECT_EQ(at(50, 32), 0x00A1D6) << "right of the triangle's tip";
}

}  // namespace
}  // namespace vorlent::testing

// A session bus of the test's own with the notification daemon on it, set
// up before wx so that the notices go there; then the usual window main.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs neither a display nor a bus, so it ends before either is started.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Has to come before other Xlib calls in the process.
  XInitThreads();
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  std::signal(SIGPIPE, SIG_IGN);
  // Copied because starting the test bus removes DISPLAY from the environment, and GTK needs it
  // afterwards.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  vorlent::testing::TempHome home;
  wxApp::SetInstance(new wxApp());
  // Starts wx without entering its main loop; the tests run the event loop themselves by pumping.
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "wx could not start (no display?)\n");
    return 1;
  }
  // As the program names itself at start.
  wxTheApp->SetAppDisplayName(wxString::FromUTF8(vorlent::APP_TITLE));
  vorlent::platform::install_accessibility_fixes();
  vorlent::testing::NoticeDaemon daemon;
  vorlent::testing::g_daemon = &daemon;
  daemon.start();
  int result = RUN_ALL_TESTS();
  daemon.stop();
  wxTheApp->OnExit();
  wxEntryCleanup();
  // The bus goes down last, after the daemon and wx, which may still hold connections to it.
  g_test_dbus_down(bus);
  g_object_unref(bus);
  return result;
}
