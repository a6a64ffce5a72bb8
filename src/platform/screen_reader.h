#pragma once
// The layer under the program's speech: the running screen reader, or the
// system speech engine as fallback. Windows binds the Tolk library from the
// program's lib folder; Linux talks to speech-dispatcher (Orca's own speech
// service), and braille is left to the screen reader itself.
#include <memory>
#include <optional>
#include <string>

#include "platform/speech_schedule.h"

namespace vorlent::platform {

class ScreenReaderBackend {
 public:
  virtual ~ScreenReaderBackend() = default;
  // True when the speech library itself could be found; otherwise every
  // call below does nothing.
  virtual bool available() const = 0;
  virtual bool load() = 0;
  virtual void unload() = 0;
  // Name of the running screen reader (or of the fallback engine once
  // try_sapi allowed it); no value when none.
  virtual std::optional<std::string> detect_screen_reader() = 0;
  virtual bool output(const std::string& text, bool interrupt) = 0;
  virtual bool speak(const std::string& text, bool interrupt) = 0;
  virtual bool braille(const std::string& text) = 0;
  virtual bool silence() = 0;
  virtual bool is_speaking() = 0;
  // Speech works now (followed as the service comes and goes).
  virtual bool has_speech() = 0;
  virtual bool has_braille() = 0;
  virtual void try_sapi(bool enable) = 0;
  virtual void prefer_sapi(bool prefer) = 0;

  // A text with its kind and window, under the rules of speech_schedule.h.
  // False when it will not be spoken (no speech service now). A backend
  // without those rules speaks it as a plain text.
  virtual bool say(const std::string& text, SpeechKind kind, SpeechSource source) {
    (void)source;
    return speak(text, kind == SpeechKind::interrupting);
  }
  // What the user did, which makes texts stale.
  virtual void key_pressed() {}
  virtual void window_changed(SpeechSource active) { (void)active; }
  virtual void window_closed(SpeechSource source) { (void)source; }
  virtual void result_elsewhere(SpeechSource source) { (void)source; }
};

// The backend of this platform.
std::unique_ptr<ScreenReaderBackend> make_system_screen_reader();
// The same, speaking to the service at `address` (as SPEECHD_ADDRESS names
// it) in place of the user's: for tests, which may not change the
// environment once threads run.
std::unique_ptr<ScreenReaderBackend> make_system_screen_reader(const std::string& address);

}  // namespace vorlent::platform
