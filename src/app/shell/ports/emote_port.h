#pragma once
// The emote picker, offered by the comments and messages feature to every
// window that lets the user type a message (danmaku input, chat).
#include <optional>
#include <string>

class wxWindow;

namespace vorlent::app {

struct PickedEmote {
  std::string text;
  bool animated = false;
};

class EmotePort {
 public:
  virtual ~EmotePort() = default;
  // Shows the modal picker over `parent`; no value when the user cancelled.
  // A failed panel load leaves the list empty (a diagnostic line only).
  virtual std::optional<PickedEmote> pick_emote(wxWindow* parent) = 0;
};

}  // namespace vorlent::app
