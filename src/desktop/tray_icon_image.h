#pragma once
// The tray icon's picture: a play symbol on a blue disc, on white.
#include <cstdint>
#include <vector>

namespace vorlent::desktop {

inline constexpr int kTrayIconSize = 64;

// kTrayIconSize x kTrayIconSize RGB pixels, row by row.
std::vector<std::uint8_t> tray_icon_pixels();

}  // namespace vorlent::desktop
