#include "platform/ui/focus_keeper.h"

namespace vorlent::platform {

void keep_focus_of_disabled_controls() {}  // a disabled window keeps the focus there

}  // namespace vorlent::platform
