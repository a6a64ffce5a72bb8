#pragma once
// The system's own speech layer on a desktop where no screen reader runs: the
// start-up finds none, however many Orcas other tests run on displays of
// their own, and everything else is the layer's own.
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_reader.h"

namespace vorlent::testing {

class NoScreenReaderFound : public platform::ScreenReaderBackend {
 public:
  explicit NoScreenReaderFound(std::unique_ptr<platform::ScreenReaderBackend> system) : system_(std::move(system)) {}

  std::optional<std::string> detect_screen_reader() override {
    auto name = system_->detect_screen_reader();
    if (name == "Orca") return std::nullopt;
    return name;
  }

  bool available() const override { return system_->available(); }
  bool load() override { return system_->load(); }
  void unload() override { system_->unload(); }
  bool output(const std::string& t, bool i) override { return system_->output(t, i); }
  bool speak(const std::string& t, bool i) override { return system_->speak(t, i); }
  bool braille(const std::string& t) override { return system_->braille(t); }
  bool silence() override { return system_->silence(); }
  bool is_speaking() override { return system_->is_speaking(); }
  bool has_speech() override { return system_->has_speech(); }
  bool has_braille() override { return system_->has_braille(); }
  void try_sapi(bool e) override { system_->try_sapi(e); }
  void prefer_sapi(bool p) override { system_->prefer_sapi(p); }
  bool say(const std::string& t, platform::SpeechKind k, platform::SpeechSource s) override {
    return system_->say(t, k, s);
  }
  void key_pressed() override { system_->key_pressed(); }
  void window_changed(platform::SpeechSource a) override { system_->window_changed(a); }
  void window_closed(platform::SpeechSource s) override { system_->window_closed(s); }
  void result_elsewhere(platform::SpeechSource s) override { system_->result_elsewhere(s); }

 private:
  std::unique_ptr<platform::ScreenReaderBackend> system_;
};

}  // namespace vorlent::testing
