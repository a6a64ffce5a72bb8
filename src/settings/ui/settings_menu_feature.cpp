#include "settings/ui/settings_menu_feature.h"

namespace vorlent::app {

void SettingsMenuFeature::on_player_builtin() {
  not_implemented("on_player_builtin");
}

void SettingsMenuFeature::on_player_potplayer() {
  not_implemented("on_player_potplayer");
}

void SettingsMenuFeature::on_player_audio() {
  not_implemented("on_player_audio");
}

void SettingsMenuFeature::on_player_web() {
  not_implemented("on_player_web");
}

void SettingsMenuFeature::on_playback_default() {
  not_implemented("on_playback_default");
}

void SettingsMenuFeature::on_playback_single_loop() {
  not_implemented("on_playback_single_loop");
}

void SettingsMenuFeature::on_playback_sequential() {
  not_implemented("on_playback_sequential");
}

void SettingsMenuFeature::on_playback_memory(const std::string& mode) {
  (void)mode;
  not_implemented("on_playback_memory");
}

void SettingsMenuFeature::on_play_previous_item_menu() {
  not_implemented("on_play_previous_item_menu");
}

void SettingsMenuFeature::on_play_next_item_menu() {
  not_implemented("on_play_next_item_menu");
}

void SettingsMenuFeature::on_play_pause_menu() {
  not_implemented("on_play_pause_menu");
}

void SettingsMenuFeature::on_stop_playback_menu() {
  not_implemented("on_stop_playback_menu");
}

void SettingsMenuFeature::on_volume_decrease_menu() {
  not_implemented("on_volume_decrease_menu");
}

void SettingsMenuFeature::on_volume_increase_menu() {
  not_implemented("on_volume_increase_menu");
}

void SettingsMenuFeature::on_home_feed_web() {
  not_implemented("on_home_feed_web");
}

void SettingsMenuFeature::on_home_feed_app() {
  not_implemented("on_home_feed_app");
}

void SettingsMenuFeature::on_update_log() {
  not_implemented("on_update_log");
}

void SettingsMenuFeature::on_qq_group() {
  not_implemented("on_qq_group");
}

void SettingsMenuFeature::on_about() {
  not_implemented("on_about");
}

}  // namespace vorlent::app
