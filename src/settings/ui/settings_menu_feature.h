#pragma once
// The handlers of the settings and help menus.
#include <wx/event.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"

class wxWindow;
class wxMenuItem;

namespace vorlent::app {

class SettingsMenuFeature {
 public:
  explicit SettingsMenuFeature(Shell& shell);
  void on_player_builtin();
  void on_player_potplayer();
  void on_player_audio();
  void on_player_web();
  void _update_player_menu_status();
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

  // The folder update.txt is looked for in (default: the program's folder).
  std::filesystem::path program_folder;
  // Opens a page in the default browser (default: wxLaunchDefaultBrowser).
  std::function<bool(const std::string& url)> open_browser;
  // The community-group page (default: the application's entry).
  std::string community_group_url;

 private:
  void set_player(std::string_view mode);
  void set_audio_mode(std::string_view mode);
  void set_home_mode(std::string_view mode);
  // Runs `action` on the shared audio player in audio-player mode; errors of
  // the player (libvlc missing) are ignored.
  void with_audio_player(const char* what, const std::function<void()>& action);
  // The menu items labelled `label` under the settings menu's `submenu`.
  std::vector<wxMenuItem*> items_of(const char* submenu) const;
  // Marks the radio item of `submenu` that stands for `value`; a refused
  // store leaves the mark where the click moved it otherwise.
  void mark_choice(const char* submenu, const std::string& value);

  Shell& shell_;
};

}  // namespace vorlent::app
