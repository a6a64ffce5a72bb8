// The one definition of the version, compiled on its own so that a program
// linked with another copy of this object carries another version.
#include "common/app_info.h"

#ifndef VORLENT_VERSION_TEXT
#error "the build defines VORLENT_VERSION_TEXT"
#endif

namespace vorlent {

const char APP_VERSION[] = VORLENT_VERSION_TEXT;

}  // namespace vorlent
