// The settings files as they may be found on disk (damaged, hand-edited, of
// another version): the main settings, the player's, the audio player's,
// an older combined file being split, and the service override file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/player_config_manager.h"
#include "fuzz_home.h"
#include "playback/audio_player.h"
#include "playback/player_settings.h"
#include "service/network_config.h"

using namespace vorlent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& home = fuzzing::fuzz_home();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto main_file = home / ".vorlent" / "player_config.json";
  const auto player_file = home / "xdg" / "vorlent" / "player_config.json";
  switch (data[0] % 5) {
    case 0: {
      fuzzing::put_file(main_file, text);
      settings::PlayerConfigManager m;
      (void)m.get_player_mode();
      (void)m.get_download_dir();
      (void)m.get_current_account();
      (void)m.get_search_history();
      (void)m.save_search_history("x");
      break;
    }
    case 1: {
      fuzzing::put_file(player_file, text);
      (void)playback::load_seek_step_config();
      (void)playback::load_playback_rate_config();
      (void)playback::load_volume_config();
      (void)playback::load_danmaku_reading_config();
      (void)playback::load_esc_exit_config();
      (void)playback::save_danmaku_reading_config(true, 0.5, 10, 1.0);
      (void)playback::save_seek_step_config_vlc(1);
      break;
    }
    case 2: {
      const auto file = home / "vorlent_config.json";
      fuzzing::put_file(file, text);
      playback::AudioSettings audio(file);
      (void)audio.load_playback_rate();
      (void)audio.save_playback_rate(1.5);
      break;
    }
    case 3: {
      // An older build's combined file, split on first use.
      std::error_code ec;
      std::filesystem::remove(player_file, ec);
      fuzzing::put_file(main_file, text);
      (void)playback::split_older_settings();
      (void)playback::load_volume_config();
      break;
    }
    default:
      (void)service::NetworkConfig::from_json_text(text);
      break;
  }
  return 0;
}
