#pragma once
// wx hands a key that nobody in a frame took on to the frame's parent, so a
// frame opened over the main window would run the main window's shortcuts.
// Once this is installed, a key stops at the top-level window it was typed
// in: that window's own key handling and accelerators still see it, the
// windows behind it do not. Installing it again does nothing.

namespace vorlent::ui {

void keep_keys_in_their_window();

}  // namespace vorlent::ui
