#pragma once
// The menu bar's keyboard mode. GTK has none entered by Alt alone, and its
// own key for the bar, F10, is one of our accelerators. With the
// accessibility fixes installed (accessibility_fixes.h), in every window
// with a menu bar: Alt pressed and released with no other key between gives
// the focus to the bar's first menu title; there a menu's
// mnemonic letter opens that menu, Left and Right (Home, End) move between
// the titles, Down, Up, Enter and Space open the focused one, and Esc, Alt or
// a click leave the bar, giving the focus back to the control that had it.
// A menu opened there keeps the focus on its title until the menu has
// closed (a control focused first would be read in place of the menu);
// while a box the menu's entry opened is in front, the focus goes back
// once the window is no longer active or the box has gone.
// Alt together with another key (Alt+S) never enters the mode, and keys
// typed in the mode reach nothing else. GUI thread only.

namespace vorlent::platform {

// Whether a menu bar is in that mode now.
bool menu_bar_mode_active();

}  // namespace vorlent::platform
