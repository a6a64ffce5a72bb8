// libvlc's functions that the program calls, each forwarded on its first
// call to the library opened on use (lazy_library.h): a start that plays
// nothing maps none of libvlc.
#include <vlc/vlc.h>

#include "platform/lazy/forward.h"

#define VORLENT_VLC_FORWARD(result, name, params, args) \
  VORLENT_LAZY_FORWARD(vorlent::platform::vlc_library(), result, name, params, args)

extern "C" {

VORLENT_VLC_FORWARD(libvlc_instance_t*, libvlc_new, (int argc, const char* const* argv), (argc, argv))
VORLENT_VLC_FORWARD(void, libvlc_release, (libvlc_instance_t* p), (p))

VORLENT_VLC_FORWARD(libvlc_media_t*, libvlc_media_new_location, (libvlc_instance_t* p, const char* mrl),
                    (p, mrl))
VORLENT_VLC_FORWARD(libvlc_media_t*, libvlc_media_new_path, (libvlc_instance_t* p, const char* path),
                    (p, path))
VORLENT_VLC_FORWARD(void, libvlc_media_add_option, (libvlc_media_t* m, const char* option), (m, option))
VORLENT_VLC_FORWARD(void, libvlc_media_release, (libvlc_media_t* m), (m))

VORLENT_VLC_FORWARD(libvlc_media_player_t*, libvlc_media_player_new, (libvlc_instance_t* p), (p))
VORLENT_VLC_FORWARD(void, libvlc_media_player_release, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(void, libvlc_media_player_set_media, (libvlc_media_player_t* mp, libvlc_media_t* m),
                    (mp, m))
VORLENT_VLC_FORWARD(libvlc_event_manager_t*, libvlc_media_player_event_manager, (libvlc_media_player_t* mp),
                    (mp))
VORLENT_VLC_FORWARD(int, libvlc_media_player_play, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(void, libvlc_media_player_stop, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(void, libvlc_media_player_set_pause, (libvlc_media_player_t* mp, int pause), (mp, pause))
VORLENT_VLC_FORWARD(int, libvlc_media_player_is_playing, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(libvlc_state_t, libvlc_media_player_get_state, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(libvlc_time_t, libvlc_media_player_get_length, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(libvlc_time_t, libvlc_media_player_get_time, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(void, libvlc_media_player_set_time, (libvlc_media_player_t* mp, libvlc_time_t t),
                    (mp, t))
VORLENT_VLC_FORWARD(float, libvlc_media_player_get_rate, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(int, libvlc_media_player_set_rate, (libvlc_media_player_t* mp, float rate), (mp, rate))
VORLENT_VLC_FORWARD(unsigned, libvlc_media_player_has_vout, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(void, libvlc_media_player_set_xwindow, (libvlc_media_player_t* mp, uint32_t drawable),
                    (mp, drawable))
VORLENT_VLC_FORWARD(void, libvlc_video_set_key_input, (libvlc_media_player_t* mp, unsigned on), (mp, on))
VORLENT_VLC_FORWARD(void, libvlc_video_set_mouse_input, (libvlc_media_player_t* mp, unsigned on), (mp, on))
VORLENT_VLC_FORWARD(int, libvlc_audio_get_volume, (libvlc_media_player_t* mp), (mp))
VORLENT_VLC_FORWARD(int, libvlc_audio_set_volume, (libvlc_media_player_t* mp, int volume), (mp, volume))

VORLENT_VLC_FORWARD(int, libvlc_event_attach,
                    (libvlc_event_manager_t* em, libvlc_event_type_t type, libvlc_callback_t f, void* data),
                    (em, type, f, data))
VORLENT_VLC_FORWARD(void, libvlc_event_detach,
                    (libvlc_event_manager_t* em, libvlc_event_type_t type, libvlc_callback_t f, void* data),
                    (em, type, f, data))

}  // extern "C"
