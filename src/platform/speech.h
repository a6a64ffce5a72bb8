#pragma once
// The one road of the program's speech. Every text names its kind and its
// window, and the rules of speech_schedule.h decide when it is said, if at
// all: a status only while it is current, a result once, chatter only where
// nothing else waits, and nothing past a key the user pressed. Callers say
// what happened; how it is spoken is decided here. Any thread.
#include <string>

#include "platform/speech_schedule.h"

namespace vorlent::platform {

// False when it will not be spoken (no speech, or no speech service now).
bool say(const std::string& text, SpeechKind kind, SpeechSource source = 0);
// Whether a text said now is spoken: the screen reader or speech service is
// there, as it is now (it may come up after the start, or go). Never waits.
bool speech_available();

// What the user does: a key in any of the program's windows makes every
// waiting text stale, a window closing its own; while another window is in
// front, a window's statuses wait for it.
void speech_key_pressed();
void speech_window_changed(SpeechSource active);
void speech_window_closed(SpeechSource source);
// The window's result is said elsewhere (a box, its title, the focused
// control): what it had waiting is stale.
void speech_result_elsewhere(SpeechSource source);

}  // namespace vorlent::platform
