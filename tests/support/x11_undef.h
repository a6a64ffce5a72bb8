#pragma once
// Included right after the X11 headers, in the few test sources that need
// them. Xlib's macros have everyday names (None, Status, Bool, True...): in a
// unity build they would rewrite the enums and declarations of the sources
// compiled after this one in the batch (PlayerMenuAction::None,
// PushRule::Always, wx's and cpp-httplib's own names). Xlib's headers
// (Xutil.h, XTest.h...) need them, so all of those come first. Xlib's type
// names (Window, Display, Atom) stay.
#include <X11/Xlib.h>

namespace vorlent::testing::x11 {

inline constexpr int kFalse = False;
inline constexpr int kTrue = True;
inline constexpr int kSuccess = Success;
inline constexpr long kCurrentTime = CurrentTime;
inline constexpr long kNone = None;

}  // namespace vorlent::testing::x11

#include "platform/x11_undef.h"
// Beyond those, the names the window tests' own code and headers use.
#undef CurrentTime
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
