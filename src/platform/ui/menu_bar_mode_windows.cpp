#include "platform/ui/menu_bar_mode.h"

namespace vorlent::platform {

// The native menu bar has this mode of its own.
bool menu_bar_mode_active() { return false; }

}  // namespace vorlent::platform
