#pragma once
// The X11 window a libvlc player draws into, taken from a wx window.
#include <cstdint>

class wxWindow;

namespace vorlent::playback {

// Realizes the window and gives its native X window id; 0 when there is none
// (not running on X11).
std::uint32_t x11_window_id(wxWindow* window);

}  // namespace vorlent::playback
