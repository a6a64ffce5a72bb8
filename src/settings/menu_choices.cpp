/*
 * Moves a volume one menu step up or down within its range.
 */
#include "settings/menu_choices.h"

#include <algorithm>
#include <cmath>

namespace vorlent::settings {

double stepped_volume(double volume, int direction) {
  // std::clamp would let NaN through.
  if (!std::isfinite(volume)) volume = 0;
  double next = volume + (direction < 0 ? -kMenuVolumeStep : kMenuVolumeStep);
  // 0.03 - 0.05 must land on 0 exactly, 0.98 + 0.05 on 1.
  return std::clamp(next, 0.0, 1.0);
}

}  // namespace vorlent::settings
