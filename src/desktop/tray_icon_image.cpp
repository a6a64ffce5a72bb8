/*
 * Paints the icon into an all-white buffer by testing the centre of each pixel: outside the disc
 * or inside the triangle it stays white, otherwise it turns blue, with no blending at the edges.
 */
#include "desktop/tray_icon_image.h"

#include <cstddef>

namespace vorlent::desktop {

namespace {

// Which side of the edge a->b the point p lies on.
double side(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool in_triangle(double x, double y) {
  const double ax = 22, ay = 20, bx = 22, by = 44, cx = 42, cy = 32;
  double d1 = side(ax, ay, bx, by, x, y);
  double d2 = side(bx, by, cx, cy, x, y);
  double d3 = side(cx, cy, ax, ay, x, y);
  bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  // Inside means that no two signs conflict, whichever way the corners run; a zero, on an edge,
  // counts as inside. (32, 32) gives -240, -120 and -120, so it is inside.
  return !(negative && positive);
}

}  // namespace

std::vector<std::uint8_t> tray_icon_pixels() {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kTrayIconSize * kTrayIconSize * 3), 255);
  // The disc's box runs from (8, 8) to (56, 56).
  const double centre = 32, radius = 24;
  for (int y = 0; y < kTrayIconSize; ++y)
    for (int x = 0; x < kTrayIconSize; ++x) {
      double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
      if (dx * dx + dy * dy > radius * radius) continue;
      if (in_triangle(x + 0.5, y + 0.5)) continue;
      std::uint8_t* p = &rgb[static_cast<std::size_t>((y * kTrayIconSize + x) * 3)];
      p[0] = 0x00;
      p[1] = 0xA1;
      p[2] = 0xD6;
    }
  return rgb;
}

}  // namespace vorlent::desktop
