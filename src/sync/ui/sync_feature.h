#pragma once
// The watch-together room: joining and leaving, the members box, the chat
// window, the players' notices to the room and the room's commands to the
// players.
#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/shell/ports/sync_port.h"
#include "app/shell/shell.h"
#include "sync/room_connection.h"

class wxWindow;

namespace vorlent::app {

class SyncMessageDialog;

class SyncFeature : public SyncPort {
 public:
  explicit SyncFeature(Shell& shell);
  ~SyncFeature() override;

  void on_sync_join();
  void on_sync_members();
  // The chat window; also what the global hotkey Ctrl+Alt+Shift+I calls.
  void on_sync_messages();
  void _disconnect_sync();
  bool has_open_socket() const;
  // The main window is closing: the connection ends on a short thread.
  void close_socket_in_background();

  // SyncPort
  void _send_sync_message(const std::string& type, const nlohmann::ordered_json& fields) override;
  bool sync_change_video_in_progress() const override { return _sync_change_video_in_progress; }
  bool _is_sync_triggered() const override { return is_sync_triggered_; }
  void send_sync_play() override;
  void send_sync_pause() override;
  void send_sync_seek(std::optional<std::int64_t> current_time_ms = std::nullopt) override;
  void send_sync_rate(double rate) override;
  void send_sync_close() override;
  void send_sync_play_audio() override;
  void send_sync_pause_audio() override;
  void send_sync_seek_audio(std::optional<std::int64_t> current_time_ms = std::nullopt) override;

  // A change of video received from the room (GUI thread).
  void _sync_change_video(const std::string& video_url, const std::string& video_id);

  // The room is joined: confirmed by the server and not ended since.
  std::atomic<bool> sync_enabled{false};
  bool _sync_change_video_in_progress = false;
  SyncMessageDialog* sync_message_dialog = nullptr;
  std::string sync_room_key;
  // The connection, as the chat window is given it.
  std::shared_ptr<sync::RoomConnection> connection() const;
  // The name and id sent with the join.
  std::string join_username;
  std::string join_bili_id;

  // The join time limit, the heartbeat period and the limits after which a
  // joined room is lost (tests shorten them).
  std::chrono::milliseconds join_timeout{10000};
  std::chrono::milliseconds heartbeat_period{25000};
  std::chrono::milliseconds silence_limit = sync::RoomConnection::Options{}.silence_limit;
  std::chrono::milliseconds write_limit = sync::RoomConnection::Options{}.write_limit;
  // Where sounds and speech go (default: Shell::play_sound, the screen reader).
  std::function<void(const std::string& name)> play_sound;
  std::function<void(const std::string& text)> speak;
  // The account menu's join entry (wired by the main window).
  std::function<void(const std::string& label)> set_join_label;
  std::function<std::filesystem::path()> history_file;
  // Where the room server and its pin are read (default: the client's).
  std::function<std::shared_ptr<const service::NetworkConfig>()> network_config;

  Shell& shell() { return shell_; }

  // Commands taken from the room so far, and GUI passes that applied them.
  int applied_commands() const { return applied_commands_; }
  int drain_passes() const { return drain_passes_; }

 private:
  struct Inbox;
  void ask_for_key(wxString typed);
  void start_join(const std::string& key, const wxString& typed);
  void connect_as(const std::string& key, const wxString& typed, const std::string& uname,
                  const std::string& bili_id);
  void join_failed(const std::string& key, const wxString& typed);
  void drop_connection();
  void drain();
  void handle_frame(const service::Json& frame);
  void apply_player_command(const std::string& type, const service::Json& frame);
  void on_chat_message(const service::Json& frame);
  void set_label(const char* label);
  std::optional<std::int64_t> audio_time_ms() const;
  void send_frame(std::string text);

  Shell& shell_;
  std::shared_ptr<Inbox> inbox_;
  mutable std::mutex ws_mutex_;
  std::shared_ptr<sync::RoomConnection> sync_ws_;
  std::uint64_t generation_ = 0;  // GUI thread
  bool joining_ = false;
  std::atomic<bool> is_sync_triggered_{false};
  int applied_commands_ = 0;
  int drain_passes_ = 0;
};

}  // namespace vorlent::app
