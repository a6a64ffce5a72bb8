#pragma once
// The updater's part in start-up: whether this run is the delivered program,
// and the check that opens the update window on the GUI thread.
#include "app/startup.h"

namespace vorlent::app {

UpdateCheckHook make_update_check_hook();

}  // namespace vorlent::app
