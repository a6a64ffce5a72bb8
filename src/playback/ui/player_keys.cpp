/*
 * Turns a wx key code into a player action and works out what Esc does to the window; both
 * functions only return a decision and act on nothing themselves.
 */
#include "playback/ui/player_keys.h"

#include <wx/defs.h>

namespace vorlent::playback {

PlayerKeyAction player_key_action(int key, bool alt_down) {
  using A = PlayerKeyAction;
  switch (key) {
    case WXK_SPACE: return A::PlayPause;
    case WXK_UP: return A::VolumeUp;
    case WXK_DOWN: return A::VolumeDown;
    case WXK_LEFT: return A::SeekBack;
    case WXK_RIGHT: return A::SeekForward;
    case WXK_ESCAPE: return A::Escape;
    case WXK_RETURN: return A::ToggleFullscreen;  // the keypad's Enter is passed on
    case WXK_F12: return A::TimeJump;
    // Plain F4 is passed on, so only Alt+F4 asks for a close.
    case WXK_F4: return alt_down ? A::Close : A::PassOn;
    default: break;
  }
  switch (key) {
    case 'Q': case 'q': return A::Consume;
    case 'C': case 'c': return A::RateUp;
    case 'X': case 'x': return A::RateDown;
    case 'Z': case 'z': return A::RateReset;
    case 'T': case 't': return A::SpeakTime;
    case 'D': case 'd': return A::ToggleDanmakuReading;
    case 'S': case 's': return A::SendDanmaku;
    default: return A::PassOn;
  }
}

// close_now and close_later are never both set: with Esc exit on, a full-screen window gets
// leave_fullscreen and close_later, any other window close_now.
EscOutcome esc_rule(bool esc_exit_enabled, bool is_fullscreen) {
  EscOutcome out;
  if (is_fullscreen) {
    out.leave_fullscreen = true;
    out.close_later = esc_exit_enabled;
  } else {
    out.close_now = esc_exit_enabled;
  }
  return out;
}

}  // namespace vorlent::playback
