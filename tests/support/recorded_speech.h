#pragma once
// A screen reader that records what the program says, with the time of the
// test's clock at each text; installed for the life of the object.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_reader.h"
#include "platform/tolk_reader.h"

namespace vorlent::testing {

struct SaidLine {
  std::string text;
  bool interrupt = false;
  double at = 0;
};

struct SaidLines {
  std::mutex mu;
  std::vector<SaidLine> lines;
  std::function<double()> clock;
};

// A reader with speech and no braille, always there as Orca, whose output
// is its speech: a test backend writes only what it records.
class SpeechOnlyBackend : public platform::ScreenReaderBackend {
 public:
  bool available() const override { return true; }
  bool load() override { return true; }
  void unload() override {}
  std::optional<std::string> detect_screen_reader() override { return "Orca"; }
  bool output(const std::string& t, bool i) override { return speak(t, i); }
  bool braille(const std::string&) override { return false; }
  bool silence() override { return true; }
  bool is_speaking() override { return false; }
  bool has_speech() override { return true; }
  bool has_braille() override { return false; }
  void try_sapi(bool) override {}
  void prefer_sapi(bool) override {}
};

class SpeechRecorder : public SpeechOnlyBackend {
 public:
  explicit SpeechRecorder(std::shared_ptr<SaidLines> out) : out_(std::move(out)) {}
  bool speak(const std::string& t, bool interrupt) override {
    std::lock_guard<std::mutex> lock(out_->mu);
    out_->lines.push_back({t, interrupt, out_->clock ? out_->clock() : 0.0});
    return true;
  }

 private:
  std::shared_ptr<SaidLines> out_;
};

class RecordedSpeech {
 public:
  // `clock` (optional) is read, without advancing it, as each text is said.
  explicit RecordedSpeech(std::function<double()> clock = nullptr) {
    out_->clock = std::move(clock);
    platform::cleanup_tolk();
    auto out = out_;
    platform::set_screen_reader_factory([out] { return std::make_unique<SpeechRecorder>(out); });
  }
  ~RecordedSpeech() {
    platform::cleanup_tolk();
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
  }
  RecordedSpeech(const RecordedSpeech&) = delete;
  RecordedSpeech& operator=(const RecordedSpeech&) = delete;

  std::vector<SaidLine> lines() const {
    std::lock_guard<std::mutex> lock(out_->mu);
    return out_->lines;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l.text);
    return out;
  }
  // How often `text` was said.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines()) n += l.text == text;
    return n;
  }

 private:
  std::shared_ptr<SaidLines> out_ = std::make_shared<SaidLines>();
};

}  // namespace vorlent::testing
