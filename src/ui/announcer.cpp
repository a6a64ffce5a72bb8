#include "ui/announcer.h"

#include <algorithm>
#include <cctype>

#include "platform/tolk_reader.h"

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

}  // namespace

void speak_status(const std::string& text, Heard kind) {
  if (kind == Heard::Quiet || kind == Heard::Carried || !has_word(text)) return;
  platform::speak_text(text, /*interrupt=*/false);
}

Announcer::Announcer(Clock clock, std::function<void(const std::string&)> speak)
    : clock_(std::move(clock)), speak_(std::move(speak)) {
  if (!speak_) speak_ = [](const std::string& text) { platform::speak_text(text, /*interrupt=*/false); };
}

bool Announcer::announce(const std::string& text, Heard kind) {
  if (kind == Heard::Quiet || !has_word(text)) return false;
  if (text == last_said_ && !(kind == Heard::Result && new_event_)) return false;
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
  if (kind == Heard::Carried) return false;
  speak_(text);
  return true;
}

}  // namespace vorlent::ui
