#pragma once
// What the libraries below the program write on their own (libvlc's log,
// alsa-lib's errors, the toolkit's messages) stays out of the user's
// terminal: the program's diagnostics say what the user can act on, once.
// VORLENT_LIBRARY_LOG=1 lets the libraries' own lines through to standard
// error, for whoever looks into a fault of theirs.
typedef struct libvlc_instance_t libvlc_instance_t;

namespace vorlent::platform {

inline constexpr const char* kLibraryLogVariable = "VORLENT_LIBRARY_LOG";

bool library_messages_asked();

// Before libvlc's first instance: alsa-lib, which libvlc's sound output
// opens, prints every failure to open a device itself (some ten lines for
// each block of sound on a machine without a sound card).
void quiet_sound_library();

// The instance's log goes to standard error when asked for; else a sound
// output that cannot be opened is said once in the diagnostics, and the
// rest is dropped.
void route_vlc_log(libvlc_instance_t* instance);

}  // namespace vorlent::platform
