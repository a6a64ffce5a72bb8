#include "platform/ui/focus_keeper.h"

namespace vorlent::platform {

void set_focus_while_disabled(wxWindow*, wxWindow*) {}  // a disabled window keeps the focus there

}  // namespace vorlent::platform
