// A live room's stream: in the built-in window, as audio, or in the browser.
#include "playback/ui/playback_feature.h"

#include "common/log.h"
#include "playback/ui/playback_texts.h"
#include "service/network_config.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::app {

using playback_texts::kAudioErrorTitle;

// Starts a live stream in the way player_mode asks for: "builtin" opens the player window, "audio"
// plays the sound alone, and other values open the room page in the browser.
void PlaybackFeature::_play_live_with_player(const std::string& live_url, const std::string& title,
                                             const Headers& headers, std::int64_t room_id) {
  // The walk ends before the player closes, so no armed timer of an interactive video acts on the
  // live stream.
  end_interactive_walk();
  _close_current_player();
  const std::string& mode = shell_.player_mode;
  // Does nothing without a positive room id or a browser launcher.
  auto open_room = [&] {
    if (room_id > 0 && launchers.open_browser)
      launchers.open_browser(service::host_url(service::Host::LiveSite) + "/" +
                             std::to_string(room_id));
  };
  if (mode == "builtin") {
    playback::PlayerOpenArgs args;
    args.video_url = live_url;
    args.title = "直播 - " + title;
    for (const auto& [k, v] : headers) args.headers[k] = v;
    args.client = shell_.client;
    args.is_live = true;
    args.room_id = room_id;
    // Runs before the arguments are moved into the window, as it may still change them.
    if (launchers.prepare_player) launchers.prepare_player(args);
    if (open_player_window(std::move(args))) return;
    shell_.show_info(u8("内置播放器不支持FLV格式的直播流\n\n将使用浏览器打开直播间"), u8("提示"));
    open_room();
  } else if (mode == "audio") {
    try {
      // The address is checked first; one that is not http never reaches the audio player and gets
      // the same error box as a failed start.
      if (!playback::is_http_url(live_url) ||
          !playback::play_audio_stream(live_url, "直播音频 - " + title, headers)) {
        shell_.show_error(u8("直播音频播放失败"), u8(kAudioErrorTitle));
      } else {
        playback::set_audio_playback_mode(shell_.audio_playback_mode);
        // In sequential mode the next-track callback moves on by one item.
        if (shell_.audio_playback_mode == "sequential") {
          const ui::LivenessToken alive(shell_.frame, shell_.gate);
          PlaybackFeature* self = this;
          // The callback touches `self` only inside the function handed to the token's post, which
          // ties the step to the life of the main window.
          playback::set_audio_next_track_callback(
              [alive, self] { alive.post([self] { self->step_item(+1); }); });
        }
      }
    } catch (const std::exception& e) {
      shell_.show_error(u8("直播音频播放失败: ") + u8(e.what()), u8(kAudioErrorTitle));
    }
  } else {
    open_room();
  }
}

}  // namespace vorlent::app
