// The audio player's global hotkeys, registered with the process-wide
// manager that the hotkeys module hands in.
#include "playback/audio_player.h"

#include <algorithm>
#include <mutex>

#include "common/log.h"
#include "playback/audio_player_internal.h"

namespace vorlent::playback {

using audio_internal::kTag;

namespace {
// Guards only the accessor below, which is copied out under it and called after it is released.
std::mutex g_hotkeys_mutex;
std::function<std::shared_ptr<AudioHotkeyManager>()> g_hotkeys_accessor;
}  // namespace

void set_global_hotkey_manager_accessor(std::function<std::shared_ptr<AudioHotkeyManager>()> accessor) {
  std::lock_guard lock(g_hotkeys_mutex);
  g_hotkeys_accessor = std::move(accessor);
}

// Registers the actions first, then starts the manager, and counts as enabled only if the start
// succeeds. Once enabled, a later call returns true at once and its two callbacks are not
// registered.
bool AudioPlayer::enable_global_hotkeys(std::function<void()> previous_callback,
                                        std::function<void()> next_callback) {
  try {
    {
      std::lock_guard lock(m_);
      if (global_hotkeys_enabled_) return true;
    }
    std::function<std::shared_ptr<AudioHotkeyManager>()> accessor;
    {
      std::lock_guard lock(g_hotkeys_mutex);
      accessor = g_hotkeys_accessor;
    }
    auto manager = accessor ? accessor() : nullptr;
    if (!manager) return false;
    // The manager holds these callbacks, so they carry a weak pointer: it does not keep the player
    // alive, and a key pressed after the player is gone does nothing.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    auto on_self = [weak](auto action) {
      return [weak, action] {
        if (auto self = weak.lock()) action(*self);
      };
    };
    // An empty callback registers nothing under its name.
    if (previous_callback) manager->register_callback("previous_video", previous_callback);
    if (next_callback) manager->register_callback("next_video", next_callback);
    manager->register_callback("audio_seek_forward", on_self([](AudioPlayer& p) { p.seek_forward(); }));
    manager->register_callback("audio_seek_backward", on_self([](AudioPlayer& p) { p.seek_backward(); }));
    // Volume moves in steps of 0.05 and stops at the ends: from 0.98 the sum 1.03 becomes 1.0, and
    // from 0.02 the result is 0.0.
    manager->register_callback("audio_volume_up",
                               on_self([](AudioPlayer& p) { p.set_volume(std::min(p.get_volume() + 0.05, 1.0)); }));
    manager->register_callback("audio_volume_down",
                               on_self([](AudioPlayer& p) { p.set_volume(std::max(p.get_volume() - 0.05, 0.0)); }));
    manager->register_callback("audio_toggle_playback", on_self([](AudioPlayer& p) { p.toggle_play_pause(); }));
    manager->register_callback("audio_increase_rate", on_self([](AudioPlayer& p) { p.increase_playback_rate(); }));
    manager->register_callback("audio_decrease_rate", on_self([](AudioPlayer& p) { p.decrease_playback_rate(); }));
    manager->register_callback("audio_reset_rate", on_self([](AudioPlayer& p) { p.reset_playback_rate(); }));
    // After a failed start the flag stays false, so the next call asks for the manager and
    // registers everything again.
    if (!manager->start_hotkeys()) return false;
    std::lock_guard lock(m_);
    hotkey_manager_ = manager;
    global_hotkeys_enabled_ = true;
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string(kTag) + "全局快捷键出错: " + e.what());
    return false;
  }
}

bool AudioPlayer::is_global_hotkeys_enabled() const {
  std::lock_guard lock(m_);
  return global_hotkeys_enabled_;
}

}  // namespace vorlent::playback
