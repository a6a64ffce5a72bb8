#pragma once
// Starting and closing players from the main window: the choice of player,
// the single-video worker, the part list and the audio-only path.
#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ports/playback_port.h"
#include "app/shell/ports/sync_player_port.h"
#include "app/shell/shell.h"
#include "playback/audio_player.h"
#include "playback/interactive_walk.h"
#include "playback/playback_rules.h"
#include "playback/ui/main_player_window.h"

class wxWindow;

namespace vorlent::app {

// What the playback reaches outside the program; tests record it instead.
struct PlaybackLaunchers {
  // Opens a page in the default browser (default: wxLaunchDefaultBrowser).
  std::function<void(const std::string& url)> open_browser;
  // Starts a program with exactly these arguments, without a shell; nullopt
  // on success, else the reason (default: posix_spawn).
  std::function<std::optional<std::string>(const std::vector<std::string>& argv)> start_process;
  // Last look at the built-in window's arguments before it opens (tests:
  // the media seam and the boxes).
  std::function<void(playback::PlayerOpenArgs&)> prepare_player;
  // The folder the danmaku files go to (default: the system's temporary one).
  std::function<std::filesystem::path()> temp_folder;
  // One-shot timer on the GUI thread (default: a wxTimer); tests step them.
  std::function<void(double seconds, std::function<void()> fire)> start_timer;
};

class PlaybackFeature : public PlaybackPort, public SyncPlayerPort {
 public:
  explicit PlaybackFeature(Shell& shell);
  PlaybackLaunchers launchers;

  // Closes the open built-in window, then opens one for `args` with the
  // main window's client; nullptr when it could not start.
  playback::MainPlayerWindow* open_player_window(playback::PlayerOpenArgs args);
  void _close_current_player() override;
  void open_in_browser(const std::string& url) override {
    if (launchers.open_browser) launchers.open_browser(url);
  }
  // The built-in window's close notice.
  void on_player_closed(playback::MainPlayerWindow* window);

  // Activation and the single-video worker. The video information is asked
  // for on a worker unless the caller passes it.
  void on_play(int idx, const service::Json& info = nullptr) override;
  void _play_video(const std::string& bvid, std::int64_t aid, const std::string& title,
                   const service::Json& info = nullptr) override;
  void _play_video_single(const std::string& bvid, std::int64_t aid, const std::string& title,
                          std::int64_t cid = 0, bool is_interactive = false) override;
  void _play_interactive_video(const std::string& bvid, std::int64_t aid,
                               const std::string& title) override;

  // The part list.
  void _show_multipart_selection_in_main_list(const std::string& bvid, std::int64_t aid,
                                              const std::string& title,
                                              const service::Json& pagelist);

  // Hand-offs.
  void _play_with_player(const std::string& video_url, const std::string& title,
                         const Headers& headers,
                         const std::optional<std::string>& danmaku_path = std::nullopt,
                         const std::string& bvid = "", std::int64_t aid = 0, std::int64_t cid = 0,
                         std::int64_t start_time = 0, const std::string& audio_url = "",
                         std::int64_t up_mid = 0) override;
  void _fallback_play(const std::string& bvid, std::int64_t aid, const std::string& title);
  bool try_potplayer_with_headers(const std::string& url, const Headers& headers = {},
                                  const std::optional<std::string>& danmaku_path = std::nullopt);
  std::optional<std::string> _select_potplayer_exe();
  // Any thread: only calls the client.
  static std::optional<playback::AudioStreamChoice> _get_audio_stream_url(
      service::BiliClient& client, const std::string& bvid = "", std::int64_t aid = 0,
      std::int64_t cid = 0);
  void _play_video_single_audio_only(const std::string& bvid = "", std::int64_t aid = 0,
                                     const std::string& title = "", std::int64_t cid = 0,
                                     bool is_sync = false);
  void _play_with_audio_player_with_data(const std::string& bvid, std::int64_t aid,
                                         const std::string& title, std::int64_t cid,
                                         const std::string& audio_url, const Headers& headers,
                                         const std::string& quality, std::int64_t start_time = 0,
                                         bool is_sync = false) override;
  void _play_live_with_player(const std::string& live_url, const std::string& title,
                              const Headers& headers, std::int64_t room_id) override;

  // Previous and next row while the audio player is in use; any thread.
  void play_previous_item() override;
  void play_next_item() override;
  void _play_item_by_index(int index);
  // The row's cid, asked for on a worker when the row has none.
  void _get_video_cid(int index, std::function<void(std::int64_t cid)> then);

  // The audio-only player's keys in the list; false when the player could
  // not act, so that the key goes on to the list.
  bool seek_audio_backward(int seconds) override;
  bool seek_audio_forward(int seconds) override;
  bool toggle_play_pause() override;
  void set_audio_player_parent(wxWindow* parent);
  void cleanup_audio_player();
  // Left, Right and Space of the main list: true when the audio player took
  // the key (audio-player mode only), false when it goes on to the list.
  bool on_audio_list_key(playback::AudioListKey key);

  playback::MainPlayerWindow* current_player_window = nullptr;
  // Set by the watch-together receiver while it applies a remote change.
  bool _sync_change_video_in_progress = false;

  // ---- interactive videos ----------------------------------------------------
  // One node of the walk; the three-argument form starts it.
  void _play_interactive_video(const std::string& bvid, std::int64_t aid, const std::string& title,
                               std::int64_t edge_id, std::optional<std::int64_t> current_cid,
                               std::vector<std::int64_t> choices_history);
  void _show_interactive_choices_safe(const playback::InteractiveWalkPosition& node);
  void _show_interactive_choices(const playback::InteractiveWalkPosition& node);
  // The walk state; read and written on the GUI thread only.
  std::optional<std::pair<std::int64_t, std::int64_t>> _current_node_key;
  bool _choice_displayed = false;
  std::optional<playback::InteractiveWalkPosition> _pending_interactive_choices;
  std::optional<double> _video_start_time;

  // The built-in window as the watch-together room drives it.
  bool sync_window_open() override;
  std::optional<std::int64_t> sync_window_time_ms() override;
  void sync_window_set_time(std::int64_t ms) override;
  void sync_window_play() override;
  void sync_window_pause() override;
  void sync_window_set_rate(double rate) override;
  void sync_window_close() override;
  void sync_play_audio_only(const std::string& bvid, std::int64_t aid, const std::string& title,
                            std::int64_t cid) override;

 private:
  // The single-video worker; `known_info` is the video information when the
  // caller has it.
  void play_single(const std::string& bvid, std::int64_t aid, const std::string& title,
                   std::int64_t cid, bool is_interactive, service::Json known_info);
  // The watch-together notice of a hand-off.
  void send_change_video(const std::string& bvid, std::int64_t aid, const std::string& url,
                         bool audio);
  // GUI thread: the playback-memory decision, then `start` with the time.
  void decide_start_time(std::int64_t saved, const std::function<void(std::int64_t)>& start);
  void step_item(int delta);
  void record_danmaku_file(const std::string& path);
  // Interactive walk: the arming polls, the end of a node, the end of the walk.
  void arm_node_end(playback::InteractiveWalkPosition node, int poll, std::uint64_t generation);
  void on_node_end(const playback::InteractiveWalkPosition& node, std::uint64_t generation);
  void offer_node_choices(const playback::InteractiveWalkPosition& node);
  void take_choice(const playback::InteractiveWalkPosition& node,
                   const playback::InteractiveChoice& choice);
  void end_interactive_walk();
  // Each hand-off ends the walk, except the one of the walk's own node.
  void note_hand_off();
  void one_shot(double seconds, std::function<void()> fire);
  std::uint64_t walk_generation_ = 0;
  std::uint64_t window_serial_ = 0;  // of the last built-in window opened
  bool handing_off_node_ = false;

  Shell& shell_;
  // The danmaku document the last worker fetched, for the window it opens.
  std::optional<std::string> pending_danmaku_xml_;
  // The window as the audio player sees it; it outlives the player's use of
  // it, since cleanup_audio_player runs when the window closes.
  std::shared_ptr<playback::AudioPlayerParent> audio_parent_;
  // A window closed because another replaces it tells the room nothing: the
  // room has just been sent the new video, and a "close" after it would
  // close that one at every other member.
  bool replacing_player_ = false;
};

}  // namespace vorlent::app
