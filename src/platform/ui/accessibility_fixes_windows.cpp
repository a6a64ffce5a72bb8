#include "platform/ui/accessibility_fixes.h"

namespace vorlent::platform {

// The native controls read as they are.
void install_accessibility_fixes() {}

}  // namespace vorlent::platform
