#include "platform/ui/file_chooser.h"

namespace vorlent::platform {

void read_choosers_by_title() {}  // the system's chooser is read by its title

}  // namespace vorlent::platform
