#include "ui/announcer.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/speech.h"

namespace vorlent::ui {

namespace {

// Enough to tell one file's steps apart; older ones have long scrolled by.
constexpr std::size_t kProgressMemory = 64;

// A letter of any script: every byte of a multi-byte UTF-8 sequence is
// above 0x7F, and the program's words are Chinese.
bool has_word(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x7F || std::isalpha(b);
  });
}

void speak_from(platform::SpeechSource source, const std::string& text, Heard kind) {
  switch (kind) {
    case Heard::Quiet: return;
    case Heard::Carried: platform::speech_result_elsewhere(source); return;
    case Heard::Progress: platform::say(text, platform::SpeechKind::status, source); return;
    case Heard::Result: platform::say(text, platform::SpeechKind::result, source); return;
  }
}

}  // namespace

std::string StatusText::with(std::string_view detail) const {
  std::string out(text);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
  return out;
}

platform::SpeechSource speech_source(wxWindow* window) {
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  // The toolkit's own window, which the platform layer follows as it comes
  // to the front or goes.
  return top ? reinterpret_cast<platform::SpeechSource>(top->GetHandle()) : 0;
}

void speak_status(wxWindow* window, const std::string& text, Heard kind) {
  if (kind != Heard::Carried && !has_word(text)) return;
  speak_from(speech_source(window), text, kind);
}

Announcer::Announcer(wxWindow* window, Clock clock, Speak speak)
    : clock_(std::move(clock)), speak_(std::move(speak)) {
  // The source is taken at each text: the window's own widget may be made
  // after its members.
  if (!speak_)
    speak_ = [window](const std::string& text, Heard kind) { speak_from(speech_source(window), text, kind); };
}

bool Announcer::announce(const std::string& text, Heard kind) {
  if (kind == Heard::Quiet || !has_word(text)) return false;
  if (text == last_said_ && !(kind == Heard::Result && new_event_)) {
    if (kind == Heard::Carried) speak_(text, kind);
    return false;
  }
  const double now = clock_.now_seconds();
  if (kind == Heard::Result || kind == Heard::Carried) {
    progress_said_.clear();
    new_event_ = false;
  } else {
    if (now - last_said_at_ < kProgressInterval) return false;
    if (std::find(progress_said_.begin(), progress_said_.end(), text) != progress_said_.end()) return false;
    if (progress_said_.size() == kProgressMemory) progress_said_.pop_front();
    progress_said_.push_back(text);
  }
  last_said_ = text;
  last_said_at_ = now;
  speak_(text, kind);
  return kind != Heard::Carried;
}

}  // namespace vorlent::ui
