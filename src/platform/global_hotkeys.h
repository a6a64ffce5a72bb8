#pragma once
// System-wide key combinations: each registered combination runs its action
// on the layer's own thread while any program has the keyboard focus. The
// key still reaches the focused program.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlent::platform {

// "ctrl+alt+shift+page_up": modifier names, then one key name, joined by "+".
// Key names: right, left, up, down, page_up, page_down, home, end, a letter
// or digit, and the characters ] = [ \ .
struct KeyCombination {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::uint32_t keysym = 0;  // X keysym of the key
};
std::optional<KeyCombination> parse_key_combination(const std::string& text);

class GlobalHotkeys {
 public:
  using Action = std::function<void()>;
  struct State;

  // Connects to the default display and starts the hook thread; nullptr
  // when there is no display.
  static std::unique_ptr<GlobalHotkeys> open();
  // Whether a display to grab keys on can be reached now.
  static bool display_available();

  ~GlobalHotkeys();
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

  // Grabs the combination on the root window, also with CapsLock and
  // NumLock held. False when the key is unknown, the layer stopped, or
  // another client holds the combination (nothing of it is kept then).
  // Replaces the action of a combination registered before. Any thread.
  bool register_hotkey(const std::string& combination, Action action);
  // Ends the hook thread and releases every grab; from the hook thread
  // itself (an action) it returns at once and the thread ends after the
  // action. Any thread; later calls do nothing.
  void stop();
  bool running() const;

 private:
  explicit GlobalHotkeys(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vorlent::platform
