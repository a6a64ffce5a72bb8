#pragma once
// The player window's key table and its Esc rule.
namespace vorlent::playback {

enum class PlayerKeyAction {
  PassOn,
  Consume,
  PlayPause,
  VolumeUp,
  VolumeDown,
  SeekBack,
  SeekForward,
  Escape,
  ToggleFullscreen,
  RateUp,
  RateDown,
  RateReset,
  SpeakTime,
  ToggleDanmakuReading,
  SendDanmaku,
  TimeJump,
  Close,
};

// `key_code` is wx's key code; modifiers other than Alt (for F4) are ignored.
PlayerKeyAction player_key_action(int key_code, bool alt_down);

struct EscOutcome {
  bool leave_fullscreen = false;
  bool close_now = false;
  // Close 100 ms later if by then the window is not full screen and Esc exit
  // is still on.
  bool close_later = false;
};
EscOutcome esc_rule(bool esc_exit_enabled, bool is_fullscreen);

}  // namespace vorlent::playback
