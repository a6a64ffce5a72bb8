#include "platform/ui/menu_bar_mode.h"

namespace vorlent::platform {

// The native menu bar has this mode of its own.
void enable_menu_bar_mode() {}
bool menu_bar_mode_active() { return false; }

}  // namespace vorlent::platform
