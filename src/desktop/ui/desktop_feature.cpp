/*
 * Ties the main window to the process-wide hotkey manager and creates its tray icon.
 * Initialisation gives the manager a GUI dispatcher, the callbacks and a menu target, and starts
 * it last; the window's commands are read from `commands` at each press. Callbacks from other
 * features are also kept here, because stopping the manager forgets them. Some callbacks point
 * back at this object, so the hotkeys have to be cleaned up before it goes.
 */
#include "desktop/ui/desktop_feature.h"

#include <wx/frame.h>

#include "common/log.h"
#include "desktop/global_hotkeys.h"
#include "desktop/ui/system_tray_manager.h"
#include "playback/audio_player.h"
#include "ui/background.h"

namespace vorlent::app {

namespace {

// The main window's playback menu, as the hotkeys reach it.
class MenuTarget : public desktop::MenuPlaybackTarget {
 public:
  // Refers to the feature's own command set, so commands assigned later are seen too; it must not
  // be used after the feature is gone.
  MenuTarget(Shell& shell, DesktopCommands& commands) : shell_(shell), commands_(commands) {}
  bool is_audio_mode() const override { return shell_.player_mode == "audio"; }
  void on_play_previous_item_menu() override { call(commands_.on_play_previous_item_menu); }
  void on_play_next_item_menu() override { call(commands_.on_play_next_item_menu); }
  void on_play_pause_menu() override { call(commands_.on_play_pause_menu); }
  void on_volume_decrease_menu() override { call(commands_.on_volume_decrease_menu); }
  void on_volume_increase_menu() override { call(commands_.on_volume_increase_menu); }
  void on_stop_playback_menu() override { call(commands_.on_stop_playback_menu); }

 private:
  static void call(const std::function<void()>& f) {
    // A command not yet wired is skipped, since calling an empty std::function throws.
    if (f) f();
  }
  Shell& shell_;
  DesktopCommands& commands_;
};

// The manager as the audio player sees it.
class AudioHotkeys : public playback::AudioHotkeyManager {
 public:
  explicit AudioHotkeys(std::shared_ptr<desktop::GlobalHotkeyManager> m) : m_(std::move(m)) {}
  void register_callback(const std::string& name, std::function<void()> callback) override {
    m_->register_callback(name, std::move(callback));
  }
  bool start_hotkeys() override { return m_->start_hotkeys(); }
  void request_stop() override { m_->stop(); }

 private:
  std::shared_ptr<desktop::GlobalHotkeyManager> m_;
};

}  // namespace

DesktopFeature::DesktopFeature(Shell& shell) : shell_(shell) {}

DesktopFeature::~DesktopFeature() {
  // The hotkeys' callbacks point here: a window gone without its close
  // handling must not leave them to the hook thread.
  if (hotkeys_started_) cleanup_global_hotkeys();
}

void DesktopFeature::init_tray() {
  // Without a frame there is no tray, and stop_tray() then does nothing.
  if (!shell_.frame) return;
  tray_manager_ = std::make_unique<SystemTrayManager>(*shell_.frame, shell_.gate);
}

void DesktopFeature::stop_tray() {
  if (tray_manager_) tray_manager_->stop_tray();
}

std::unique_ptr<TrayHost> DesktopFeature::make_tray(wxTopLevelWindow& window) {
  return std::make_unique<SystemTrayManager>(window);
}

void DesktopFeature::init_main_window_global_hotkeys() {
  try {
    auto manager = desktop::get_global_hotkey_manager();
    // Asks for the manager at every call, so after a cleanup the audio player gets the new one and
    // not the stopped one. It captures nothing and so does not depend on this object's life.
    playback::set_global_hotkey_manager_accessor(
        [] { return std::make_shared<AudioHotkeys>(desktop::get_global_hotkey_manager()); });
    if (!manager->is_available()) {
      log_warning("global hotkeys are unavailable (no X display)");
      return;
    }
    // The hotkeys come on the hook's thread; what they do to windows runs on
    // the GUI thread, only while the main window lives.
    const ui::LivenessToken alive(shell_.frame, shell_.gate);
    manager->set_gui_dispatcher([alive](std::function<void()> work) { alive.post(std::move(work)); });
    // The built-in table runs this one on the hook's thread, so it posts itself to the GUI thread.
    manager->register_callback("toggle_window_visibility", [this, alive] {
      alive.post([this] {
        if (commands.toggle_window_visibility) commands.toggle_window_visibility();
      });
    });
    // Needs no post of its own: the table marks it for the GUI thread, and the manager queues it
    // through the dispatcher.
    manager->register_callback("open_sync_dialog", [this] {
      if (commands.on_sync_messages) commands.on_sync_messages();
    });
    for (const auto& [name, callback] : extra_callbacks_) manager->register_callback(name, callback);
    // Kept in a member because the manager holds only a weak pointer; a local target would expire
    // on return and its hotkeys would do nothing.
    menu_target_ = std::make_shared<MenuTarget>(shell_, commands);
    manager->register_menu_playback_hotkeys(menu_target_);
    // Comes after the registrations because the back-end gets its combinations from the table as
    // it stands at this moment.
    hotkeys_started_ = manager->start_hotkeys();
    if (!hotkeys_started_) log_warning("global hotkeys did not start");
  } catch (const std::exception& e) {
    log_warning(std::string("global hotkeys: ") + e.what());
  }
}

void DesktopFeature::cleanup_global_hotkeys() {
  // The manager is stopped before the target is released; a menu press still in the queue then
  // finds the target gone and does nothing.
  desktop::cleanup_global_hotkeys();
  hotkeys_started_ = false;
  menu_target_.reset();
}

void DesktopFeature::register_global_callback(const std::string& name, std::function<void()> callback) {
  // Remembered for the next initialisation, and passed on at once only while the hotkeys run.
  extra_callbacks_[name] = callback;
  if (hotkeys_started_) desktop::get_global_hotkey_manager()->register_callback(name, std::move(callback));
}

bool DesktopFeature::global_hotkeys_available() const {
  // Creates the shared manager if there is none yet.
  return desktop::get_global_hotkey_manager()->is_available();
}

}  // namespace vorlent::app
