#pragma once
// The process-wide table of global key combinations and of the named
// callbacks their actions call. Features register callbacks whenever they
// are ready; an action looks its callback up when the key is pressed.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlent::platform {
class GlobalHotkeys;
}

namespace vorlent::desktop {

using HotkeyAction = std::function<void()>;

struct BuiltinHotkey {
  const char* combination;
  const char* callback;
  bool on_gui_thread;  // queued onto the GUI thread instead of the hook's
};

// Merged into the table by start_hotkeys.
extern const std::array<BuiltinHotkey, 13> kBuiltinHotkeys;

// The main window's playback menu as the hotkeys reach it. Every call comes
// on the GUI thread.
class MenuPlaybackTarget {
 public:
  virtual ~MenuPlaybackTarget() = default;
  virtual bool is_audio_mode() const = 0;
  virtual void on_play_previous_item_menu() = 0;
  virtual void on_play_next_item_menu() = 0;
  virtual void on_play_pause_menu() = 0;
  virtual void on_volume_decrease_menu() = 0;
  virtual void on_volume_increase_menu() = 0;
  virtual void on_stop_playback_menu() = 0;
};

struct MenuPlaybackHotkey {
  const char* combination;
  void (MenuPlaybackTarget::*handler)();
};
extern const std::array<MenuPlaybackHotkey, 6> kMenuPlaybackHotkeys;

// What the manager grabs keys with; the default is the X11 layer.
class HotkeyBackend {
 public:
  virtual ~HotkeyBackend() = default;
  virtual bool register_hotkey(const std::string& combination, HotkeyAction action) = 0;
  virtual void stop() = 0;
};
// Starts a back-end; nullptr when it cannot run now.
using HotkeyBackendFactory = std::function<std::unique_ptr<HotkeyBackend>()>;

class GlobalHotkeyManager {
 public:
  // Queues a call onto the GUI thread (the main window's safe_call_after).
  using Dispatcher = std::function<void(std::function<void()>)>;

  // With no factory: the X11 layer when a display is reachable now, else none.
  explicit GlobalHotkeyManager(HotkeyBackendFactory factory = nullptr);
  ~GlobalHotkeyManager();
  GlobalHotkeyManager(const GlobalHotkeyManager&) = delete;
  GlobalHotkeyManager& operator=(const GlobalHotkeyManager&) = delete;

  bool is_available() const { return static_cast<bool>(factory_); }
  bool register_hotkey(const std::string& combination, HotkeyAction action);
  void register_callback(const std::string& name, HotkeyAction callback);
  bool start_hotkeys();
  bool start();
  // Any thread, also an action of the hook.
  void stop();
  void stop_hotkeys() { stop(); }
  bool register_menu_playback_hotkeys(std::shared_ptr<MenuPlaybackTarget> window);

  void set_gui_dispatcher(Dispatcher dispatcher);
  bool active() const;
  // Copies, under the lock.
  std::vector<std::string> combinations() const;
  HotkeyAction callback(const std::string& name) const;
  // The combinations the back-end refused at the last start.
  std::vector<std::string> refused() const;

 private:
  // Calls the named callback now, or queues it for the GUI thread.
  void run_callback(const std::string& name, bool on_gui_thread) const;
  void post(std::function<void()> work) const;

  HotkeyBackendFactory factory_;
  mutable std::mutex lock_;
  std::map<std::string, HotkeyAction> hotkeys_;
  std::map<std::string, HotkeyAction> callbacks_;
  bool active_ = false;
  Dispatcher dispatcher_;
  std::unique_ptr<HotkeyBackend> backend_;
  std::vector<std::string> refused_;
};

std::shared_ptr<GlobalHotkeyManager> get_global_hotkey_manager();
void cleanup_global_hotkeys();
// Where get_global_hotkey_manager takes the back-end of a new manager from;
// nullptr restores the X11 layer. Tests use it.
void set_global_hotkey_backend_factory(HotkeyBackendFactory factory);

}  // namespace vorlent::desktop
