// The one built-in window: opening it with the main window's hooks, closing
// it, and the watch-together room's hold on it.
#include "playback/ui/playback_feature.h"

#include "app/shell/ports/emote_port.h"
#include "app/shell/ports/sync_port.h"
#include "app/shell/ports/tray_port.h"
#include "common/log.h"
#include "ui/background.h"

namespace vorlent::app {

// ---- the built-in window -----------------------------------------------------------

playback::MainPlayerWindow* PlaybackFeature::open_player_window(playback::PlayerOpenArgs args) {
  _close_current_player();
  if (!args.client) args.client = shell_.client;
  auto gate = shell_.gate;
  if (!args.pick_emote) {
    Shell* shell = &shell_;
    const ui::LivenessToken alive(shell_.frame, gate);
    args.pick_emote = [shell, alive](wxWindow* parent) -> std::optional<PickedEmote> {
      if (!alive.alive()) return std::nullopt;
      if (auto* port = shell->ports.find<EmotePort>()) return port->pick_emote(parent);
      log_info("no emote picker in this build; nothing inserted");
      return std::nullopt;
    };
  }
  // The window's close notice arrives as it is destroyed, after the next
  // window may have opened: only the window it names is forgotten. Like
  // every hook below, the window drops it once this window is closing.
  args.parent_hooks.owner_gate = gate;
  auto opened = std::make_shared<playback::MainPlayerWindow*>(nullptr);
  if (auto* sync = shell_.ports.find<SyncPort>()) {
    auto& h = args.parent_hooks;
    if (!h.send_sync_play) h.send_sync_play = [sync] { sync->send_sync_play(); };
    if (!h.send_sync_pause) h.send_sync_pause = [sync] { sync->send_sync_pause(); };
    if (!h.send_sync_seek) h.send_sync_seek = [sync] { sync->send_sync_seek(); };
    if (!h.send_sync_rate) h.send_sync_rate = [sync](double rate) { sync->send_sync_rate(rate); };
    if (!h.send_sync_close)
      h.send_sync_close = [this, sync] {
        if (!replacing_player_) sync->send_sync_close();
      };
  }
  auto user_closed = std::move(args.parent_hooks.on_player_closed);
  // A later window may sit at the freed address of this one: the notice of
  // an older window never forgets the current one.
  const std::uint64_t serial = ++window_serial_;
  args.parent_hooks.on_player_closed = [this, opened, user_closed, serial] {
    if (serial == window_serial_) on_player_closed(*opened);
    if (user_closed) user_closed();
  };
  *opened = playback::play_video_main(shell_.frame, std::move(args));
  if (*opened)
    if (TrayPort* tray = shell_.ports.find<TrayPort>()) (*opened)->set_tray_manager(tray->make_tray(**opened));
  current_player_window = *opened;
  return current_player_window;
}

void PlaybackFeature::_close_current_player() {
  auto* window = current_player_window;
  current_player_window = nullptr;
  try {
    // A window that is no longer shown is already on its way out.
    if (window && window->IsShown()) {
      replacing_player_ = true;
      window->Close(true);
      replacing_player_ = false;
    }
  } catch (const std::exception& e) {
    replacing_player_ = false;
    log_debug(std::string("closing the player: ") + e.what());
  }
}

void PlaybackFeature::on_player_closed(playback::MainPlayerWindow* window) {
  if (window && current_player_window == window) current_player_window = nullptr;
}

// ---- the watch-together room's hold on the built-in window -----------------------

bool PlaybackFeature::sync_window_open() {
  return current_player_window && current_player_window->vlc_player();
}

std::optional<std::int64_t> PlaybackFeature::sync_window_time_ms() {
  if (!sync_window_open()) return std::nullopt;
  return current_player_window->vlc_player()->get_time();
}

void PlaybackFeature::sync_window_set_time(std::int64_t ms) {
  if (!sync_window_open() || !current_player_window->core()) return;
  current_player_window->core()->apply_remote_position(ms);
}

void PlaybackFeature::sync_window_play() {
  if (sync_window_open()) current_player_window->play_video();
}

void PlaybackFeature::sync_window_pause() {
  if (sync_window_open()) current_player_window->pause_video();
}

void PlaybackFeature::sync_window_set_rate(double rate) {
  if (sync_window_open()) current_player_window->set_playback_speed(rate);
}

void PlaybackFeature::sync_window_close() { _close_current_player(); }

void PlaybackFeature::sync_play_audio_only(const std::string& bvid, std::int64_t aid,
                                           const std::string& title, std::int64_t cid) {
  _play_video_single_audio_only(bvid, aid, title, cid, true);
}

}  // namespace vorlent::app
