#include "platform/ui/context_menu.h"

namespace vorlent::platform {

void open_context_menus_on_first_entry() {}  // the native menu opened by a key selects its first entry

}  // namespace vorlent::platform
