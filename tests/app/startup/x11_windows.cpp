/*
 * Inspects and drives the top-level windows of an X display through plain Xlib. Each operation
 * opens its own connection and closes it on return, so only window ids carry over from one call to
 * the next. Where a window may vanish midway, the code clears g_x_error, swaps in note_x_error,
 * makes its requests, syncs, restores the old handler and then reads the flag. Handler and flag
 * are process-wide and have no lock, so these calls must not overlap on several threads.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/x11_undef.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace vorlent::testing {

namespace {
// unique_ptr skips its deleter when empty, so XCloseDisplay is not called for a display that
// failed to open.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A null name means the display named by DISPLAY; the result is empty when it cannot be opened, so
// callers check it first.
DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

// Xlib reports a request on a window that is gone through this handler,
// which would otherwise end the process.
bool g_x_error = false;
int note_x_error(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that is missing, of another type
// or empty. A window with neither gives an empty string.
std::string title_of(Display* d, Window w) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", x11::kFalse);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", x11::kFalse);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, x11::kFalse, utf8, &type, &format, &count,
                         &after, &data) == x11::kSuccess &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!out.empty()) return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

}  // namespace

// Looks at direct children of the root only, so a window that a window manager has put inside a
// frame is not found by its own title.
std::vector<XWindow> titled_windows() {
  std::vector<XWindow> out;
  DisplayPtr d = open_display();
  if (!d) return out;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d.get(), DefaultRootWindow(d.get()), &root_return, &parent, &children, &n))
    return out;
  // A window that goes while it is read is left out.
  XErrorHandler old = XSetErrorHandler(note_x_error);
  for (unsigned int i = 0; i < n; ++i) {
    // Cleared for each window, so that one which vanished does not drop those after it.
    g_x_error = false;
    std::string title = title_of(d.get(), children[i]);
    XWindowAttributes attrs;
    bool viewable = !title.empty() && XGetWindowAttributes(d.get(), children[i], &attrs) &&
                    attrs.map_state == IsViewable;
    XSync(d.get(), x11::kFalse);
    if (title.empty() || g_x_error) continue;
    out.push_back({children[i], title, viewable});
  }
  XSetErrorHandler(old);
  if (children) XFree(children);
  return out;
}

// XQueryTree lists children from the bottom of the stack up, so of two windows with the same title
// the lower one wins, viewable or not.
XWindow find_window(const std::string& title) {
  for (const auto& w : titled_windows())
    if (w.title == title) return w;
  return {};
}

bool send_key(unsigned long window, unsigned long keysym, bool control) {
  DisplayPtr d = open_display();
  if (!d) return false;
  // Without a window manager nobody hands out the focus; do it as one would.
  // A window that is gone by now fails the call, not the test program.
  g_x_error = false;
  XErrorHandler old = XSetErrorHandler(note_x_error);
  XSetInputFocus(d.get(), window, RevertToParent, x11::kCurrentTime);
  // XSetInputFocus has no reply; the sync brings in its error, also for a window that exists but
  // is not viewable, while note_x_error is still installed.
  XSync(d.get(), x11::kFalse);
  XSetErrorHandler(old);
  if (g_x_error) return false;
  usleep(100000);
  // A real key through the server (XTest), as a keyboard would type it.
  KeyCode code = XKeysymToKeycode(d.get(), keysym);
  KeyCode ctrl = XKeysymToKeycode(d.get(), XK_Control_L);
  bool ok = true;
  if (control) ok = XTestFakeKeyEvent(d.get(), ctrl, x11::kTrue, x11::kCurrentTime);
  ok = ok && XTestFakeKeyEvent(d.get(), code, x11::kTrue, x11::kCurrentTime) &&
       XTestFakeKeyEvent(d.get(), code, x11::kFalse, x11::kCurrentTime);
  // Control is released even if the key failed, or it would stay held for later input. The call
  // stands left of "&& ok" so that it is not short-circuited.
  if (control) ok = XTestFakeKeyEvent(d.get(), ctrl, x11::kFalse, x11::kCurrentTime) && ok;
  XSync(d.get(), x11::kFalse);
  return ok;
}

bool send_return_key(unsigned long window) { return send_key(window, XK_Return); }

// True means the server accepted the message, not that the window has closed: the program decides
// that in its own event loop.
bool send_close_request(unsigned long window) {
  DisplayPtr d = open_display();
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", x11::kFalse);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", x11::kFalse));
  ev.xclient.data.l[1] = x11::kCurrentTime;
  g_x_error = false;
  XErrorHandler old = XSetErrorHandler(note_x_error);
  // With an empty event mask the server delivers to the client that created the window.
  bool ok = XSendEvent(d.get(), window, x11::kFalse, NoEventMask, &ev) != 0;
  XSync(d.get(), x11::kFalse);
  XSetErrorHandler(old);
  return ok && !g_x_error;
}

namespace {
// Resets g_x_error, so a caller must read the flag for its own requests before calling this.
bool window_exists(Display* d, Window window) {
  g_x_error = false;
  XErrorHandler old = XSetErrorHandler(note_x_error);
  XWindowAttributes attrs;
  const bool got = XGetWindowAttributes(d, window, &attrs) != 0;
  XSync(d, x11::kFalse);
  XSetErrorHandler(old);
  return got && !g_x_error;
}
}  // namespace

PingAnswer ping_window(unsigned long window, double seconds) {
  DisplayPtr d = open_display();
  if (!d) return PingAnswer::Silent;
  const Window root = DefaultRootWindow(d.get());
  // The answer goes to the root window, to whoever listens there.
  XSelectInput(d.get(), root, SubstructureNotifyMask);
  // Checked after the selection on the root, so a top-level window destroyed from here on still
  // shows up as a DestroyNotify.
  if (!window_exists(d.get(), window)) return PingAnswer::Gone;
  const Atom protocols = XInternAtom(d.get(), "WM_PROTOCOLS", x11::kFalse);
  const Atom ping = XInternAtom(d.get(), "_NET_WM_PING", x11::kFalse);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping);
  ev.xclient.data.l[1] = x11::kCurrentTime;
  ev.xclient.data.l[2] = static_cast<long>(window);
  g_x_error = false;
  XErrorHandler old = XSetErrorHandler(note_x_error);
  XSendEvent(d.get(), window, x11::kFalse, NoEventMask, &ev);
  XSync(d.get(), x11::kFalse);
  XSetErrorHandler(old);
  if (g_x_error) return PingAnswer::Gone;
  // A fixed deadline, so unrelated events on the root do not prolong the wait; 0.5 seconds gives
  // 500 ms.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    while (XPending(d.get()) > 0) {
      XEvent got;
      XNextEvent(d.get(), &got);
      // The answer is the ping sent back with the root as its window field, so the pinged window
      // is recognised by l[2].
      if (got.type == ClientMessage && got.xclient.message_type == protocols &&
          static_cast<Atom>(got.xclient.data.l[0]) == ping &&
          static_cast<unsigned long>(got.xclient.data.l[2]) == window)
        return PingAnswer::Answered;
      if (got.type == DestroyNotify && got.xdestroywindow.window == window) return PingAnswer::Gone;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Polled only once Xlib's own queue is empty, since events already read no longer wake the
    // socket. With 120 ms left it waits at most 50, then looks again.
    pollfd fd{ConnectionNumber(d.get()), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
  // Catches a window that went without a DestroyNotify on the root, such as one nested in a frame.
  return window_exists(d.get(), window) ? PingAnswer::Silent : PingAnswer::Gone;
}

bool withdraw_window(unsigned long window) {
  DisplayPtr d = open_display();
  if (!d) return false;
  bool ok = XWithdrawWindow(d.get(), window, DefaultScreen(d.get())) != 0;
  XSync(d.get(), x11::kFalse);
  return ok;
}

}  // namespace vorlent::testing
