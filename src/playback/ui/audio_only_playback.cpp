// The audio-only path: the window-less player, its notices to the room, and
// the keys of the main list that drive it.
#include "playback/ui/playback_feature.h"

#include <wx/thread.h>

#include "app/shell/ports/sync_port.h"
#include "common/log.h"
#include "playback/ui/playback_texts.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::app {

using playback_texts::kAudioErrorTitle;
using playback_texts::kNoAudio;
using service::given_bvid;
using service::given_id;
using service::Json;

namespace {
// The audio player's notices go to the watch-together room, when there is
// one. They come on the GUI thread or on the global hotkeys' thread; the
// room, like every feature, is reached on the GUI thread only, and only
// while the main window lives (the player outlives it).
class MainWindowAudioParent : public playback::AudioPlayerParent {
 public:
  // The token is checked before ports_ is used, because the ports belong to the main window's
  // shell and this object can outlive it.
  MainWindowAudioParent(const Ports* ports, ui::LivenessToken alive) : ports_(ports), alive_(std::move(alive)) {}
  void send_sync_pause_audio() override {
    tell([](SyncPort& s) { s.send_sync_pause_audio(); });
  }
  void send_sync_play_audio() override {
    tell([](SyncPort& s) { s.send_sync_play_audio(); });
  }
  void send_sync_seek_audio(std::int64_t position_ms) override {
    tell([position_ms](SyncPort& s) { s.send_sync_seek_audio(position_ms); });
  }
  // The room applies its commands on the GUI thread: a call from any other
  // thread is the user's own key.
  bool _is_sync_triggered() const override {
    if (!wxThread::IsMain() || !alive_.alive()) return false;
    auto* s = ports_->find<SyncPort>();
    // Without a room there is nothing to trigger a command, so the answer is false.
    return s && s->_is_sync_triggered();
  }

 private:
  // Delivers one notice to the room. The port is looked up when the notice runs, not when it is
  // made, so a room that has gone by then is simply skipped. The closure holds its own copies of
  // the ports pointer and the notice and does not depend on this object.
  void tell(std::function<void(SyncPort&)> notice) const {
    auto run = [ports = ports_, notice = std::move(notice)] {
      if (auto* s = ports->find<SyncPort>()) notice(*s);
    };
    // Off the GUI thread the notice is queued through the token. On the GUI thread it runs before
    // tell returns, which keeps it in order with the caller's other work.
    if (!wxThread::IsMain()) {
      alive_.post(std::move(run));
      return;
    }
    if (alive_.alive()) run();
  }
  const Ports* ports_;
  ui::LivenessToken alive_;
};
}  // namespace

// ---- the audio-only path -------------------------------------------------------

std::optional<playback::AudioStreamChoice> PlaybackFeature::_get_audio_stream_url(
    service::BiliClient& client, const std::string& bvid, std::int64_t aid, std::int64_t cid) {
  // Runs on a background thread and touches no window. A failed request or an unusable reply is
  // logged and becomes an empty choice, so the caller has one case to test for "no stream".
  try {
    Json info = client.get_play_url(given_bvid(bvid), given_id(aid), given_id(cid), 80, 4048);
    return playback::choose_audio_stream(info);
  } catch (const std::exception& e) {
    log_warning(std::string("audio stream unavailable: ") + e.what());
    return std::nullopt;
  }
}

// Fetches the stream address in the background, then starts playback from position 0. The client
// pointer is copied first so that the work does not read shell_ from its own thread; the result
// and error handlers are the parts that use this.
void PlaybackFeature::_play_video_single_audio_only(const std::string& bvid, std::int64_t aid,
                                                    const std::string& title, std::int64_t cid,
                                                    bool is_sync) {
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid, cid] {
        // A missing client is raised as an exception, while a failed request has already been
        // turned into an empty choice and shows kNoAudio.
        if (!client) throw std::runtime_error("no client");
        return _get_audio_stream_url(*client, bvid, aid, cid);
      },
      [this, bvid, aid, title, cid, is_sync](std::optional<playback::AudioStreamChoice> choice) {
        if (!choice) {
          shell_.show_error(u8(kNoAudio), u8(kAudioErrorTitle));
          return;
        }
        _play_with_audio_player_with_data(bvid, aid, title, cid, choice->url, choice->headers,
                                          choice->quality, 0, is_sync);
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取音频流失败: ") + u8(e.message), u8(kAudioErrorTitle));
      },
      shell_.gate);
}

// Starts the audio player for a stream whose address is already known. The calling thread does the
// hand-off and tells the room, and copies what the background work needs from shell_. The work
// then checks the address, reports the history, plays, and only after a successful start sets the
// mode and the hotkeys. Errors go back to the window through post.
void PlaybackFeature::_play_with_audio_player_with_data(
    const std::string& bvid, std::int64_t aid, const std::string& title, std::int64_t cid,
    const std::string& audio_url, const Headers& headers, const std::string& quality,
    std::int64_t start_time, bool is_sync) {
  note_hand_off();
  // A start that came from the room is not announced to it again, otherwise the command would echo
  // back.
  if (!is_sync) send_change_video(bvid, aid, audio_url, true);
  auto client = shell_.client;
  auto gate = shell_.gate;
  const std::string playback_mode = shell_.audio_playback_mode;
  PlaybackFeature* self = this;
  // The player's own callbacks come from its threads: they queue the step.
  const ui::LivenessToken alive(shell_.frame, gate);
  // Both steps capture the token and self by value, so they stay usable after this method has
  // returned. The argument is the direction: -1 for the previous item, +1 for the next.
  auto previous = [alive, self] { alive.post([self] { self->step_item(-1); }); };
  auto next = [alive, self] { alive.post([self] { self->step_item(+1); }); };
  const ui::WindowPost post = ui::window_post(shell_.frame, gate);
  ui::run_logged_in_background(shell_.frame, "audio playback", [=] {
    // Error boxes are window work, so the background thread hands them over instead of showing
    // them itself.
    auto box = [&](const std::string& text) {
      post([self, text] { self->shell_.show_error(u8(text), u8(kAudioErrorTitle)); });
    };
    // libvlc gets only http(s) addresses.
    if (!playback::is_http_url(audio_url)) {
      log_warning("the audio stream is not an http(s) address");
      box("音频播放失败");
      return;
    }
    // History needs both ids and a client. A failed report is only logged, and playback goes on.
    if (cid != 0 && aid != 0 && client) {
      try {
        client->report_play_history(cid, aid);
      } catch (const std::exception& e) {
        log_debug(std::string("history report failed: ") + e.what());
      }
    }
    try {
      bool ok = playback::play_audio_stream(audio_url, title + " (" + quality + ")", headers,
                                            static_cast<double>(start_time), given_id(aid),
                                            given_id(cid), client);
      // The player can fail by returning false or by throwing; each way shows a box, the second
      // with the exception's text.
      if (!ok) {
        box("音频播放失败");
        return;
      }
      playback::set_audio_playback_mode(playback_mode);
      // Only the "sequential" mode gets the callback that moves on to the next item.
      if (playback_mode == "sequential") playback::set_audio_next_track_callback(next);
      // This inner try keeps a hotkey failure in the log: the audio is already playing, so the
      // outer handler's playback error would be misleading.
      try {
        if (!playback::is_audio_global_hotkeys_enabled())
          playback::enable_audio_global_hotkeys(previous, next);
      } catch (const std::exception& e) {
        log_debug(std::string("audio hotkeys: ") + e.what());
      }
    } catch (const std::exception& e) {
      box(std::string("音频播放失败: ") + e.what());
    }
  }, [] {}, gate);
}

// ---- the audio keys of the main list ---------------------------------------------

bool PlaybackFeature::seek_audio_backward(int seconds) {
  // False means that no seek was made, either because another player mode is set or because the
  // audio player has no VLC player. The forward seek follows the same rule.
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  if (!player->vlc_player()) return false;
  player->seek_backward(seconds);
  return true;
}

bool PlaybackFeature::seek_audio_forward(int seconds) {
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  if (!player->vlc_player()) return false;
  player->seek_forward(seconds);
  return true;
}

bool PlaybackFeature::toggle_play_pause() {
  return on_audio_list_key(playback::AudioListKey::TogglePlayPause);
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  try {
    // The adapter is built on the first call and kept, so later calls hand the same object to the
    // player.
    if (!audio_parent_)
      audio_parent_ = std::make_shared<MainWindowAudioParent>(&shell_.ports, ui::LivenessToken(shell_.frame, shell_.gate));
    playback::set_audio_player_parent(audio_parent_);
  } catch (const std::exception& e) {
    log_warning(std::string("audio player parent: ") + e.what());
  }
}

void PlaybackFeature::cleanup_audio_player() {
  // An exception from the player's cleanup is logged and goes no further, so the caller can carry
  // on.
  try {
    playback::cleanup_audio_player();
  } catch (const std::exception& e) {
    log_warning(std::string("audio player cleanup: ") + e.what());
  }
}

bool PlaybackFeature::on_audio_list_key(playback::AudioListKey key) {
  // Outside the audio mode the key is reported as not handled and the player is not asked.
  if (shell_.player_mode != "audio") return false;
  return playback::handle_audio_list_key(key);
}

}  // namespace vorlent::app
