#include "platform/ui/speech_follows_user.h"

namespace vorlent::platform {

void make_speech_follow_the_user() {}  // the screen reader cuts its own queue there

}  // namespace vorlent::platform
