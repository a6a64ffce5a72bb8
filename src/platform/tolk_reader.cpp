/*
 * Keeps one shared speech instance for the process behind a mutex and forwards speech calls to its
 * backend. The free functions take the instance under the lock, then call the backend with the
 * lock released. Speaking creates the instance on demand, while key and window events reach only
 * one that already exists. A missing or unavailable backend turns each forwarded call into a
 * no-op, false or an empty result.
 */
#include "platform/tolk_reader.h"

#include "platform/speech.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vorlent::platform {

namespace {
// Guards g_instance and g_factory. It is not recursive, and the factory runs with it held, so a
// factory must not call back into functions here that lock it.
std::mutex g_mutex;
// Shared, so that a text said on another thread while the instance is
// dropped at the end holds it until the call returns.
std::shared_ptr<Tolk> g_instance;
std::function<std::unique_ptr<ScreenReaderBackend>()> g_factory = [] { return make_system_screen_reader(); };

// Rounds toward minus infinity where C++ division truncates toward zero: -1 / 1000 gives 0 with
// remainder -1, and since the signs differ the result becomes -1. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Flooring keeps the seconds within 0 to 59 even for negative times: 125000 ms gives "2分05秒", and
// -1 ms gives "-1分59秒".
std::string min_sec(std::int64_t ms) {
  std::int64_t s = floor_div(ms, 1000);
  std::int64_t m = floor_div(s, 60);
  std::int64_t sec = s - m * 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld分%02lld秒", static_cast<long long>(m),
                static_cast<long long>(sec));
  return buf;
}
}  // namespace

// backend_ is declared before available_, so it already holds the moved pointer when available_ is
// computed. Availability is asked once and kept; a null backend counts as unavailable, which is
// why the methods below test only available_ before dereferencing.
Tolk::Tolk(std::unique_ptr<ScreenReaderBackend> backend)
    : backend_(std::move(backend)), available_(backend_ && backend_->available()) {}

bool Tolk::load() { return available_ && backend_->load(); }
void Tolk::unload() {
  if (available_) backend_->unload();
}
std::optional<std::string> Tolk::detect_screen_reader() {
  if (!available_) return std::nullopt;
  auto name = backend_->detect_screen_reader();
  // An empty name counts as no reader, so initialize_tolk goes on to its fallback.
  if (name && name->empty()) return std::nullopt;
  return name;
}
bool Tolk::speak(const std::string& text, bool interrupt) {
  return available_ && backend_->speak(text, interrupt);
}
bool Tolk::output(const std::string& text, bool interrupt) {
  return available_ && backend_->output(text, interrupt);
}
bool Tolk::braille(const std::string& text) { return available_ && backend_->braille(text); }
bool Tolk::silence() { return available_ && backend_->silence(); }
bool Tolk::is_speaking() { return available_ && backend_->is_speaking(); }
bool Tolk::has_speech() { return available_ && backend_->has_speech(); }
bool Tolk::has_braille() { return available_ && backend_->has_braille(); }
void Tolk::try_sapi(bool enable) {
  if (available_) backend_->try_sapi(enable);
}
void Tolk::prefer_sapi(bool prefer) {
  if (available_) backend_->prefer_sapi(prefer);
}
bool Tolk::say(const std::string& text, SpeechKind kind, SpeechSource source) {
  return available_ && backend_->say(text, kind, source);
}
void Tolk::key_pressed() {
  if (available_) backend_->key_pressed();
}
void Tolk::window_changed(SpeechSource active) {
  if (available_) backend_->window_changed(active);
}
void Tolk::window_closed(SpeechSource source) {
  if (available_) backend_->window_closed(source);
}
void Tolk::result_elsewhere(SpeechSource source) {
  if (available_) backend_->result_elsewhere(source);
}

Tolk& get_tolk() {
  std::lock_guard lock(g_mutex);
  // An empty factory yields a null backend, and so an instance that is unavailable rather than a
  // failed call.
  if (!g_instance) g_instance = std::make_shared<Tolk>(g_factory ? g_factory() : nullptr);
  return *g_instance;
}

namespace {
// The instance when one was made; what the user does before speech was
// prepared makes nothing stale.
std::shared_ptr<Tolk> made_tolk() {
  std::lock_guard lock(g_mutex);
  return g_instance;
}
}  // namespace

bool say(const std::string& text, SpeechKind kind, SpeechSource source) {
  std::shared_ptr<Tolk> t;
  {
    std::lock_guard lock(g_mutex);
    if (!g_instance) g_instance = std::make_shared<Tolk>(g_factory ? g_factory() : nullptr);
    t = g_instance;
  }
  // Called outside the lock, so a slow backend does not hold up other threads that need the
  // instance.
  return t->say(text, kind, source);
}

bool speech_available() {
  // Asking does not create the instance; before one is made the answer is false.
  auto t = made_tolk();
  return t && t->has_speech();
}

void speech_key_pressed() {
  if (auto t = made_tolk()) t->key_pressed();
}

void speech_window_changed(SpeechSource active) {
  if (auto t = made_tolk()) t->window_changed(active);
}

void speech_window_closed(SpeechSource source) {
  if (auto t = made_tolk()) t->window_closed(source);
}

void speech_result_elsewhere(SpeechSource source) {
  if (auto t = made_tolk()) t->result_elsewhere(source);
}

bool initialize_tolk() {
  try {
    Tolk& t = get_tolk();
    if (!t.available()) return false;
    if (!t.load()) return false;
    // Gives the loaded backend a moment before the first detection; the calling thread blocks for
    // these 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (t.detect_screen_reader()) return true;
    // Only when no reader was found is SAPI switched on, and detection then runs a second time to
    // decide the result.
    t.try_sapi(true);
    return t.detect_screen_reader().has_value();
  } catch (...) {
    return false;
  }
}

void speak_text(const std::string& text, bool interrupt) {
  say(text, interrupt ? SpeechKind::interrupting : SpeechKind::result);
}

std::string time_phrase(std::int64_t current_ms, std::int64_t total_ms) {
  std::string text = "当前时间 " + min_sec(current_ms);
  // A total of zero or less is left out: 65000 and 0 give only "当前时间 1分05秒".
  if (total_ms > 0) text += "，总时长 " + min_sec(total_ms);
  return text;
}

void speak_time(std::int64_t current_ms, std::int64_t total_ms, bool interrupt) {
  try {
    say(time_phrase(current_ms, total_ms), interrupt ? SpeechKind::interrupting : SpeechKind::result);
  } catch (...) {
  }
}

void cleanup_tolk() {
  std::shared_ptr<Tolk> old;
  {
    std::lock_guard lock(g_mutex);
    // Emptying the shared pointer under the lock means the next say or get_tolk builds a fresh
    // instance from the current factory; unload then runs without the lock.
    old = std::move(g_instance);
  }
  if (old) old->unload();
}

void end_speech() {
  if (auto t = made_tolk()) t->unload();
}

void set_screen_reader_factory(std::function<std::unique_ptr<ScreenReaderBackend>()> factory) {
  std::lock_guard lock(g_mutex);
  // An instance already made keeps its backend; the new factory counts only once cleanup_tolk has
  // dropped that instance.
  g_factory = std::move(factory);
}

}  // namespace vorlent::platform
