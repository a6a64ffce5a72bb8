#pragma once
// MainPlayerWindow: the built-in player. One frame without controls, driven
// by single keys and a context menu, playing one part or live stream through
// libvlc into its video panel.
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "playback/danmaku_reader.h"
#include "playback/media_backend.h"
#include "playback/player_core.h"
#include "playback/player_danmaku.h"
#include "playback/player_menu.h"
#include "playback/ui/danmaku_input_dialog.h"
#include "playback/ui/player_keys.h"
#include "ui/background.h"
#include "ui/dialogs.h"

namespace vorlent::app {
class TrayHost;
}

class wxPanel;
class wxMenu;

namespace vorlent::service {
class BiliClient;
class NetworkConfig;
}

namespace vorlent::live {
class LiveDanmakuClientSync;
class LiveDanmakuMessage;
}

namespace vorlent::playback {

// What the window calls on the main window; each hook only when set.
struct PlayerParentHooks {
  std::function<void()> send_sync_play;
  std::function<void()> send_sync_pause;
  std::function<void()> send_sync_seek;
  std::function<void(double)> send_sync_rate;
  std::function<void()> send_sync_close;
  // Told as the window is destroyed, however it came to close.
  std::function<void()> on_player_closed;
  // The hooks reach into their owner, the window's parent and its
  // features: none runs once the parent is gone or this gate (the owner's)
  // has closed, however late its notice comes.
  std::shared_ptr<ui::UiGate> owner_gate;
};

struct PlayerOpenArgs {
  std::string video_url;
  std::string title;
  StreamHeaders headers;
  std::optional<std::string> danmaku_path;
  // The part's danmaku document when the caller has fetched it already; the
  // reader then asks for it no second time.
  std::optional<std::string> danmaku_xml;
  std::string bvid;
  std::int64_t aid = 0;
  std::int64_t cid = 0;
  std::shared_ptr<service::BiliClient> client;
  bool is_live = false;
  std::int64_t room_id = 0;
  double start_time = 0;
  // Whether speech works, asked each time it matters: speech that comes up
  // after the window opened counts, and speech that went does not. The
  // program's speech layer answers when empty.
  std::function<bool()> tolk_available;
  std::string audio_url;
  std::int64_t up_mid = 0;

  PlayerParentHooks parent_hooks;
  // Extra libvlc instance arguments (tests: dummy audio output).
  std::vector<std::string> vlc_args;
  // The libvlc seam; the real libvlc when empty.
  std::function<std::shared_ptr<MediaBackend>(const std::vector<std::string>&)> make_backend;
  // Message boxes and the text entry; real dialogs when empty.
  std::shared_ptr<ui::Dialogs> dialogs;
  double poll_interval = 0.5;
  // The emote picker of the danmaku input ("表情"); nothing is inserted
  // without one.
  EmotePicker pick_emote;
  // Speech (text, interrupt); the screen-reader layer when empty.
  std::function<void(const std::string&, bool)> speak;
  // Host pins and CA of the live danmaku connection; the client's when empty.
  std::shared_ptr<const service::NetworkConfig> live_network_config;
};

class DanmakuListWindow;
class LiveDanmakuListWindow;

class MainPlayerWindow : public wxFrame {
 public:
  MainPlayerWindow(wxWindow* parent, PlayerOpenArgs args);
  ~MainPlayerWindow() override;

  // False when libvlc could not be set up (the window is then closing).
  bool setup_ok() const { return setup_ok_; }

  void play_video();
  void pause_video();
  void seek_relative(std::int64_t delta_ms);
  void adjust_volume(double delta);
  void set_playback_speed(double rate);
  void change_playback_speed(bool speed_up = true);
  void speak_current_time();
  void toggle_fullscreen();
  void set_view_points(const nlohmann::json& view_points);
  void on_chapter_jump(double time_sec);
  void on_seek_to_time();
  void on_seek_step_change(int step_index);
  void on_esc_exit_toggle();
  void on_speed_change(double rate) { set_playback_speed(rate); }
  void hide_to_tray(bool show_notification = true, bool show_messagebox = true);
  // The window's own tray manager; without one, hiding closes the window.
  void set_tray_manager(std::unique_ptr<app::TrayHost> tray);

  // Runs one key through the table; true when it was consumed.
  bool handle_key(int key_code, bool alt_down);
  // The context menu for the current state (built afresh each time).
  std::vector<PlayerMenuEntry> menu_entries() const;
  std::unique_ptr<wxMenu> build_context_menu();
  void run_menu_action(const PlayerMenuEntry& entry);

  MediaPlayer* vlc_player() { return core_ ? core_->vlc_player() : nullptr; }
  MediaPlayer* audio_vlc_player() { return core_ ? core_->audio_vlc_player() : nullptr; }
  PlayerCore* core() { return core_.get(); }
  wxPanel* video_panel() { return video_panel_; }

  bool is_playing() const { return core_ && core_->is_playing(); }
  bool is_fullscreen() const { return is_fullscreen_; }
  bool esc_exit_enabled() const { return esc_exit_enabled_; }
  int current_step_index() const { return current_step_index_; }
  double volume() const { return core_ ? core_->volume() : 0.8; }
  double playback_rate() const { return core_ ? core_->playback_rate() : 1.0; }
  bool load_timer_running() const { return load_timer_.IsRunning(); }
  const nlohmann::json& view_points() const { return view_points_; }
  bool closing() const { return closing_; }

  // ---- danmaku: sending, reading aloud, the lists, the AI summary ----------
  void on_send_danmaku();
  void toggle_danmaku_reading();
  void on_danmaku_reading_toggle() { toggle_danmaku_reading(); }
  void on_show_live_danmaku_list();
  void on_show_danmaku_list();
  void on_show_ai_summary();
  // A row of the danmaku list: both players and the reader to `seconds`,
  // the room told, play resumed. False without a player.
  bool jump_from_danmaku_list(double seconds);
  // An outline row of the AI summary: both players and the reader only.
  void jump_from_summary(std::int64_t seconds);
  // One live message, on the GUI thread (the pump).
  void on_live_message(const live::LiveDanmakuMessage& message);
  // Replaces the window's end-of-media handling (an interactive node); it
  // runs only while the window's owner lives.
  void set_end_of_media_hook(std::function<void()> hook) { end_of_media_hook_ = owner_.guard(std::move(hook)); }
  bool media_failed() const { return core_ && core_->media_failed(); }
  DanmakuReader* danmaku_reader() { return reader_.get(); }
  bool danmaku_reading_enabled() const { return danmaku_reading_enabled_; }
  bool live_danmaku_reading_enabled() const { return live_danmaku_reading_enabled_; }
  const LiveDanmakuList& live_danmaku_list() const { return live_danmaku_list_; }
  live::LiveDanmakuClientSync* live_danmaku_client() { return live_danmaku_client_.get(); }
  bool live_pump_running() const { return live_danmaku_timer_.IsRunning(); }
  DanmakuListWindow* danmaku_list_window() const { return danmaku_list_window_; }
  LiveDanmakuListWindow* live_list_window() const { return live_list_window_; }

 private:
  std::unique_ptr<app::TrayHost> tray_manager_;
  void start_live_connection(bool at_construction);
  void stop_live_connection();
  void close_danmaku_windows();
  void speak(const std::string& text, bool interrupt);
  // Whether speech works now (PlayerOpenArgs::tolk_available).
  bool tolk_available() const;
  void read_settings();
  void setup_reader();
  bool setup_vlc();
  void start_load_timer();
  void stop_load_timer();
  void on_load_timeout();
  void apply_saved_fullscreen();
  void close_player();
  void box(const wxString& text, const wxString& title, ui::BoxKind kind);
  void on_key(wxKeyEvent& event);
  void on_right_click();

  PlayerOpenArgs args_;
  wxPanel* panel_ = nullptr;
  wxPanel* video_panel_ = nullptr;
  wxTimer load_timer_;

  std::shared_ptr<MediaBackend> backend_;
  std::shared_ptr<MediaBackend> audio_backend_;
  std::unique_ptr<DanmakuReader> reader_;
  std::unique_ptr<PlayerCore> core_;
  bool danmaku_reading_enabled_ = false;
  double start_volume_ = 0.8;
  double start_rate_ = 1.0;
  int current_step_index_ = 1;
  bool esc_exit_enabled_ = false;
  bool should_start_fullscreen_ = false;
  bool is_fullscreen_ = false;
  nlohmann::json view_points_ = nlohmann::json::array();
  bool setup_ok_ = false;
  bool closing_ = false;
  // Queued work from other threads runs only while the window lives.
  ui::WindowPost post_;
  // The owner of the parent hooks: every parent hook and the end-of-media
  // hook run only while it lives.
  ui::LivenessToken owner_;

  std::function<void()> end_of_media_hook_;
  std::unique_ptr<live::LiveDanmakuClientSync> live_danmaku_client_;
  bool live_danmaku_reading_enabled_ = false;
  bool live_connecting_ = false;
  wxTimer live_danmaku_timer_;
  LiveDanmakuList live_danmaku_list_;
  LiveDanmakuListWindow* live_list_window_ = nullptr;
  DanmakuListWindow* danmaku_list_window_ = nullptr;
};

// Builds, sets up and shows the window; nullptr when building failed (an
// error box was shown) or libvlc could not be set up.
MainPlayerWindow* play_video_main(wxWindow* parent, PlayerOpenArgs args);

}  // namespace vorlent::playback
