#include "platform/library_messages.h"

#include <dlfcn.h>
#include <vlc/vlc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/log.h"

namespace vorlent::platform {

namespace {

// alsa-lib's handler type (asoundlib.h), called for each error it reports.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);

void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// What libvlc says when no sound output opens: its decoder tries again with
// every block, each try failing in a dozen lines.
constexpr const char* kNoSoundOutput = "failed to create audio output";

void on_vlc_message(void*, int level, const libvlc_log_t*, const char* fmt, va_list args) {
  if (!fmt) return;
  // Its errors and warnings, as its own console shows them when told to.
  if (library_messages_asked() && level >= LIBVLC_WARNING) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    std::fprintf(stderr, "libvlc %s: %s\n", level >= LIBVLC_ERROR ? "error" : "warning", text);
  }
  if (level < LIBVLC_ERROR || std::strcmp(fmt, kNoSoundOutput) != 0) return;
  static std::once_flag once;
  std::call_once(once, [] {
    log_warning(
        "no sound device could be opened, so videos play without sound: connect or switch on a sound "
        "card, or start the sound server (PipeWire or PulseAudio)");
  });
}

}  // namespace

bool library_messages_asked() {
  static const bool asked = [] {
    const char* value = std::getenv(kLibraryLogVariable);
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return asked;
}

void quiet_sound_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (library_messages_asked()) return;
    // The library libvlc's plugin will use; kept open for the whole run so
    // that the handler stays set. Without it there is nothing to quiet.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&drop_alsa_error);
  });
}

void route_vlc_log(libvlc_instance_t* instance) {
  if (instance) libvlc_log_set(instance, &on_vlc_message, nullptr);
}

}  // namespace vorlent::platform
