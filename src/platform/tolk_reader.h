#pragma once
// The program's speech: one process-wide wrapper over the screen-reader
// layer, and the module operations the rest of the program calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_reader.h"

namespace vorlent::platform {

class Tolk {
 public:
  explicit Tolk(std::unique_ptr<ScreenReaderBackend> backend);

  bool available() const { return available_; }
  bool load();
  void unload();
  std::optional<std::string> detect_screen_reader();
  bool speak(const std::string& text, bool interrupt = false);
  bool output(const std::string& text, bool interrupt = false);
  bool braille(const std::string& text);
  bool silence();
  bool is_speaking();
  bool has_speech();
  bool has_braille();
  void try_sapi(bool enable = true);
  void prefer_sapi(bool prefer = true);

  // The program's speech with its kind and window (platform/speech.h).
  bool say(const std::string& text, SpeechKind kind, SpeechSource source);
  void key_pressed();
  void window_changed(SpeechSource active);
  void window_closed(SpeechSource source);
  void result_elsewhere(SpeechSource source);

 private:
  std::unique_ptr<ScreenReaderBackend> backend_;
  bool available_ = false;
};

// The process-wide instance, created on first use.
Tolk& get_tolk();
// Loads speech; true when a screen reader or the fallback engine answers.
bool initialize_tolk();
void speak_text(const std::string& text, bool interrupt = true);
// "当前时间 M分SS秒，总时长 M分SS秒"; errors are swallowed.
void speak_time(std::int64_t current_ms, std::int64_t total_ms, bool interrupt = true);
// The text speak_time speaks.
std::string time_phrase(std::int64_t current_ms, std::int64_t total_ms);
void cleanup_tolk();
// At the very end: speech stops, and what it started ends with it; the
// instance stays for threads that may still hold it.
void end_speech();

// Tests replace the platform backend; the next get_tolk uses the factory.
void set_screen_reader_factory(std::function<std::unique_ptr<ScreenReaderBackend>()> factory);

}  // namespace vorlent::platform
