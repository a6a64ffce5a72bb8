#pragma once
// The handlers of the settings and help menus.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class SettingsMenuFeature {
 public:
  explicit SettingsMenuFeature(Shell& shell) : shell_(shell) {}
  void on_player_builtin();
  void on_player_potplayer();
  void on_player_audio();
  void on_player_web();
  void on_playback_default();
  void on_playback_single_loop();
  void on_playback_sequential();
  void on_playback_memory(const std::string& mode);
  void on_play_previous_item_menu();
  void on_play_next_item_menu();
  void on_play_pause_menu();
  void on_stop_playback_menu();
  void on_volume_decrease_menu();
  void on_volume_increase_menu();
  void on_home_feed_web();
  void on_home_feed_app();
  void on_update_log();
  void on_qq_group();
  void on_about();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
