#pragma once
// Xlib's thread support behind a plain call, so that gui_main.cpp, which a
// unity build compiles ahead of the window tests, never sees Xlib's macros.

namespace vorlent::testing {

// Before any other X call: libvlc draws into the windows from its own threads.
void init_x_threads();

}  // namespace vorlent::testing
