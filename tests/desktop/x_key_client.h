#pragma once
// The test's own X client: types keys through XTest, as a user would type
// them while another program has the focus, and grabs keys itself.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "platform/x11_undef.h"

#include "x11_values.h"

namespace vorlent::testing {

class XKeyClient {
 public:
  Display* dpy = XOpenDisplay(nullptr);
  XKeyClient() = default;
  XKeyClient(const XKeyClient&) = delete;
  XKeyClient& operator=(const XKeyClient&) = delete;
  ~XKeyClient() {
    if (dpy) XCloseDisplay(dpy);
  }
  // Takes the keyboard focus for a window of this client that reads no keys,
  // as another program holds it while the user types: the plain key presses
  // reach nobody, the grabbed combinations reach their grab.
  void hold_focus() {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = kXTrue;
    Window own = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(dpy, own);
    XSync(dpy, kXFalse);
    XSetInputFocus(dpy, own, RevertToPointerRoot, CurrentTime);
    XSync(dpy, kXFalse);
  }
  KeyCode code(KeySym sym) const { return XKeysymToKeycode(dpy, sym); }
  void tap(KeySym sym) {
    XTestFakeKeyEvent(dpy, code(sym), kXTrue, 0);
    XTestFakeKeyEvent(dpy, code(sym), kXFalse, 0);
    XSync(dpy, kXFalse);
  }
  // Ctrl+Alt+Shift and the key, pressed and released in order.
  void type_combination(KeySym key) {
    const KeySym mods[] = {XK_Control_L, XK_Alt_L, XK_Shift_L};
    for (KeySym m : mods) XTestFakeKeyEvent(dpy, code(m), kXTrue, 0);
    XTestFakeKeyEvent(dpy, code(key), kXTrue, 0);
    XTestFakeKeyEvent(dpy, code(key), kXFalse, 0);
    for (KeySym m : mods) XTestFakeKeyEvent(dpy, code(m), kXFalse, 0);
    XSync(dpy, kXFalse);
  }
  // True when this client could grab Ctrl+Alt+Shift+key on the root window.
  bool grab(KeySym key) {
    errors() = 0;
    auto old = XSetErrorHandler(count_errors);
    XGrabKey(dpy, code(key), ControlMask | Mod1Mask | ShiftMask, DefaultRootWindow(dpy), kXTrue,
             GrabModeAsync, GrabModeAsync);
    XSync(dpy, kXFalse);
    XSetErrorHandler(old);
    return errors() == 0;
  }
  void ungrab(KeySym key) {
    XUngrabKey(dpy, code(key), ControlMask | Mod1Mask | ShiftMask, DefaultRootWindow(dpy));
    XSync(dpy, kXFalse);
  }

 private:
  static int& errors() {
    static int count = 0;
    return count;
  }
  static int count_errors(Display*, XErrorEvent*) {
    ++errors();
    return 0;
  }
};

}  // namespace vorlent::testing
