// libvlc's functions that the program calls, each forwarded on its first
// call to the library opened on use (lazy_library.h): a start that plays
// nothing maps none of libvlc. Without the library no instance is made, and
// the players report that they cannot play.
#include <vlc/vlc.h>

#include "platform/lazy/forward.h"

// result, name, parameters, arguments, the answer without the library
#define VORLENT_VLC_FUNCTIONS(X) \
  X(libvlc_instance_t*, libvlc_new, (int argc, const char* const* argv), (argc, argv), nullptr) \
  X(void, libvlc_release, (libvlc_instance_t* p), (p), void()) \
  X(void, libvlc_log_set, (libvlc_instance_t* p, libvlc_log_cb cb, void* data), (p, cb, data), void()) \
  X(libvlc_media_t*, libvlc_media_new_location, (libvlc_instance_t* p, const char* mrl), (p, mrl), nullptr) \
  X(libvlc_media_t*, libvlc_media_new_path, (libvlc_instance_t* p, const char* path), (p, path), nullptr) \
  X(void, libvlc_media_add_option, (libvlc_media_t* m, const char* option), (m, option), void()) \
  X(void, libvlc_media_release, (libvlc_media_t* m), (m), void()) \
  X(libvlc_media_player_t*, libvlc_media_player_new, (libvlc_instance_t* p), (p), nullptr) \
  X(void, libvlc_media_player_release, (libvlc_media_player_t* mp), (mp), void()) \
  X(void, libvlc_media_player_set_media, (libvlc_media_player_t* mp, libvlc_media_t* m), (mp, m), void()) \
  X(libvlc_event_manager_t*, libvlc_media_player_event_manager, (libvlc_media_player_t* mp), (mp), nullptr) \
  X(int, libvlc_media_player_play, (libvlc_media_player_t* mp), (mp), -1) \
  X(void, libvlc_media_player_stop, (libvlc_media_player_t* mp), (mp), void()) \
  X(void, libvlc_media_player_set_pause, (libvlc_media_player_t* mp, int pause), (mp, pause), void()) \
  X(int, libvlc_media_player_is_playing, (libvlc_media_player_t* mp), (mp), 0) \
  X(libvlc_state_t, libvlc_media_player_get_state, (libvlc_media_player_t* mp), (mp), libvlc_Error) \
  X(libvlc_time_t, libvlc_media_player_get_length, (libvlc_media_player_t* mp), (mp), -1) \
  X(libvlc_time_t, libvlc_media_player_get_time, (libvlc_media_player_t* mp), (mp), -1) \
  X(void, libvlc_media_player_set_time, (libvlc_media_player_t* mp, libvlc_time_t t), (mp, t), void()) \
  X(float, libvlc_media_player_get_rate, (libvlc_media_player_t* mp), (mp), 0.0f) \
  X(int, libvlc_media_player_set_rate, (libvlc_media_player_t* mp, float rate), (mp, rate), -1) \
  X(unsigned, libvlc_media_player_has_vout, (libvlc_media_player_t* mp), (mp), 0u) \
  X(void, libvlc_media_player_set_xwindow, (libvlc_media_player_t* mp, uint32_t drawable), (mp, drawable), void()) \
  X(void, libvlc_video_set_key_input, (libvlc_media_player_t* mp, unsigned on), (mp, on), void()) \
  X(void, libvlc_video_set_mouse_input, (libvlc_media_player_t* mp, unsigned on), (mp, on), void()) \
  X(int, libvlc_audio_get_volume, (libvlc_media_player_t* mp), (mp), -1) \
  X(int, libvlc_audio_set_volume, (libvlc_media_player_t* mp, int volume), (mp, volume), -1) \
  X(int, libvlc_event_attach, (libvlc_event_manager_t* em, libvlc_event_type_t type, libvlc_callback_t f, void* data), (em, type, f, data), -1) \
  X(void, libvlc_event_detach, (libvlc_event_manager_t* em, libvlc_event_type_t type, libvlc_callback_t f, void* data), (em, type, f, data), void())

// Ties each row of the list to libvlc. The row for libvlc_media_player_play becomes a function
// that, on its first call, looks up the library's own function of that name and keeps the pointer
// in a static. When the pointer is null the function answers -1, and goes on doing so for the
// whole run, since the lookup is not repeated.
#define VORLENT_VLC_FORWARD(result, name, params, args, failed) \
  VORLENT_LAZY_FORWARD(vorlent::platform::vlc_library(), result, name, params, args, failed)

namespace vorlent::platform {

// Built on the first call, which the language makes safe from several threads at once. Building it
// only stores the file name and the list of names; the library itself is opened later, by the
// first forwarder that looks up its function. The object is never deleted, so a forwarder called
// while statics are destroyed at exit still finds it.
LazyLibrary& vlc_library() {
  // The names come from the same list as the forwarders, so a new row is also checked at opening.
  // A single name that the library lacks makes every forwarder give its failure answer.
  static auto* lib = new LazyLibrary("libvlc.so.5", {VORLENT_VLC_FUNCTIONS(VORLENT_LAZY_NAME)});
  return *lib;
}

}  // namespace vorlent::platform

extern "C" {

// C linkage gives these definitions the names and types that the header declares, so a row whose
// parameters differ from the header does not compile. The lookup goes through the library's own
// handle and so finds its function rather than the forwarder of the same name.
VORLENT_VLC_FUNCTIONS(VORLENT_VLC_FORWARD)

}  // extern "C"
