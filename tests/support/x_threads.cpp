/*
 * Calls XInitThreads and discards its result; nothing else happens here.
 */
#include "support/x_threads.h"

#include <X11/Xlib.h>

#include "support/x11_undef.h"

namespace vorlent::testing {

void init_x_threads() { XInitThreads(); }

}  // namespace vorlent::testing
