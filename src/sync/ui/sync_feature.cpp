/*
 * Joins a shared room, sends the local player's actions to it and applies what the room sends
 * back. Joining asks for a key, fetches the user, opens a connection and waits for its answer in
 * the background. Received frames go through the mutex-guarded Inbox to drain, which hands them to
 * the player, the chat dialog or a message box. Each connection has a generation number; leaving
 * or rejoining raises it, and entries or results with an older number are ignored.
 * is_sync_triggered_ is set while the room starts, pauses or re-rates a player, so that this is
 * not echoed back.
 */
#include "sync/ui/sync_feature.h"

#include <wx/thread.h>

#include <chrono>
#include <thread>

#include "app/shell/ports/playback_port.h"
#include "app/shell/ports/sync_player_port.h"
#include "common/log.h"
#include "platform/tolk_reader.h"
#include "playback/audio_player.h"
#include "service/bili_api.h"
#include "sync/sync_frames.h"
#include "sync/sync_history.h"
#include "sync/sync_rules.h"
#include "sync/ui/sync_message_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;
using sync::RoomConnection;

namespace {
// A room that sends faster than the window applies keeps at most this many
// frames waiting; more are dropped.
constexpr std::size_t kMaxPendingFrames = 2000;

// Seconds since the epoch with a fraction, from the system clock rather than a steady one, because
// the value leaves the process in play frames and history records.
double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Raises the flag for one scope and lowers it on exit, exceptions included. It does not restore an
// earlier value, so guards on the same flag must not be nested.
struct Triggered {
  explicit Triggered(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~Triggered() { flag_ = false; }
  std::atomic<bool>& flag_;
};

// An empty string or 0 stands for an unknown id in RoomVideoId and FreshVideo; these two helpers
// turn that into nullopt for the calls to the client.
std::optional<std::string> opt_text(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}
std::optional<std::int64_t> opt_id(std::int64_t id) {
  return id ? std::optional<std::int64_t>(id) : std::nullopt;
}
}  // namespace

// What the connection's thread hands to the GUI thread. Positions and rates
// that arrive faster than they are applied collapse into the latest, and one
// pass on the GUI thread takes everything that waits.
struct SyncFeature::Inbox {
  enum class Kind { Frame, Error, Closed };
  struct Entry {
    std::uint64_t generation = 0;
    Kind kind = Kind::Frame;
    Json frame;
    std::string error;
  };
  std::mutex m;
  std::deque<Entry> entries;
  // True from the moment a drain is due to be posted until take() runs, so a burst of frames costs
  // one posted call. Guarded by m, like entries.
  bool posted = false;
  ui::WindowPost post;
  std::function<void()> drain;

  // Only the newest waiting entry is compared: seeks to 10, 12 and 15 leave just 15, but seek,
  // pause, seek stays three entries because their order matters. Window and audio seeks are kept
  // apart, as they can move different players.
  static bool collapses(const Entry& a, const Entry& b) {
    if (a.kind != Kind::Frame || b.kind != Kind::Frame || a.generation != b.generation) return false;
    const std::string type = sync::frame_type(b.frame);
    if (type != "seek" && type != "rate") return false;
    return sync::frame_type(a.frame) == type &&
           sync::frame_is_audio(a.frame) == sync::frame_is_audio(b.frame);
  }

  void push(Entry e) {
    bool post_now = false;
    {
      std::lock_guard lock(m);
      // Tried before the size limit, so a full queue still takes the latest position or rate in
      // place of the one at its end.
      if (!entries.empty() && collapses(entries.back(), e)) {
        entries.back() = std::move(e);
      } else if (entries.size() >= kMaxPendingFrames) {
        log_warning("sync: the room sends faster than it is applied; a frame was dropped");
        return;
      } else {
        entries.push_back(std::move(e));
      }
      if (!posted) post_now = posted = true;
    }
    if (post_now) post(drain);
  }

  std::deque<Entry> take() {
    std::lock_guard lock(m);
    // Cleared under the same lock that empties the queue: a later push then posts again, and no
    // entry is left waiting without a drain.
    posted = false;
    return std::exchange(entries, {});
  }
};

// The inbox gets its drain function here, but its post only in connect_as, before the connection
// that will push is created.
SyncFeature::SyncFeature(Shell& shell) : shell_(shell), inbox_(std::make_shared<Inbox>()) {
  play_sound = [this](const std::string& name) { shell_.play_sound(name, "播放提示音失败: "); };
  speak = [](const std::string& text) { platform::speak_text(text, false); };
  history_file = [] { return sync::sync_history_file(); };
  network_config = [this] {
    if (shell_.client) return shell_.client->network_config();
    return service::NetworkConfig::from_environment();
  };
  inbox_->drain = [this] { drain(); };
}

// The connection is moved out under the mutex and closed after it is released, so a caller of
// connection() does not wait for the close.
SyncFeature::~SyncFeature() {
  ++generation_;
  std::shared_ptr<RoomConnection> c;
  {
    std::lock_guard lock(ws_mutex_);
    c = std::move(sync_ws_);
  }
  if (c) c->close();
}

std::shared_ptr<RoomConnection> SyncFeature::connection() const {
  std::lock_guard lock(ws_mutex_);
  return sync_ws_;
}

bool SyncFeature::has_open_socket() const { return connection() != nullptr; }

void SyncFeature::close_socket_in_background() {
  std::shared_ptr<RoomConnection> c;
  {
    std::lock_guard lock(ws_mutex_);
    c = std::move(sync_ws_);
  }
  ++generation_;
  sync_enabled = false;
  // The lambda's copy of the pointer keeps the connection alive until close returns; no member of
  // this object is touched on that thread.
  if (c) std::thread([c] { c->close(); }).detach();
}

void SyncFeature::set_label(const char* label) {
  if (set_join_label) set_join_label(label);
}

// ---- joining and leaving -------------------------------------------------------

void SyncFeature::on_sync_join() {
  if (sync_enabled) {
    _disconnect_sync();
    return;
  }
  if (joining_) return;
  ask_for_key(wxString());
}

// Repeats until the dialog is cancelled or a key passes. typed keeps the user's last input, so a
// refused key comes back for correction. Emptiness is tested first only to pick its own box, since
// valid_room_key refuses blank text as well.
void SyncFeature::ask_for_key(wxString typed) {
  if (!shell_.dialogs) return;
  for (;;) {
    auto answer = shell_.dialogs->ask_text(shell_.frame, u8(sync::kJoinPrompt), u8(sync::kJoinTitle), typed);
    if (!answer) return;
    typed = *answer;
    const std::string text = to_utf8(typed);
    if (sync::trim_blanks(text).empty()) {
      shell_.dialogs->message(shell_.frame, u8(sync::kEmptyKey), u8(sync::kEmptyKeyTitle), BoxKind::Warning);
      continue;
    }
    auto key = sync::valid_room_key(text);
    if (!key) {
      shell_.dialogs->message(shell_.frame, u8(sync::kBadKey), u8(sync::kBadKeyTitle), BoxKind::Error);
      continue;
    }
    start_join(*key, typed);
    return;
  }
}

// joining_ stays set across both background steps, the user lookup and the wait in connect_as, and
// their callbacks clear it. The old connection goes first, so a failed attempt leaves the user in
// no room.
void SyncFeature::start_join(const std::string& key, const wxString& typed) {
  joining_ = true;
  drop_connection();
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client] {
        if (!client) throw std::runtime_error("账号未登录");
        Json user = client->get_user_info();
        std::string name = service::text_at(user, "uname");
        std::int64_t mid = service::int_at(user, "mid", 0);
        // An account id of 0 becomes empty text, which makes is_own_message fall back to comparing
        // names.
        return std::make_pair(name.empty() ? std::string(sync::kAnonymous) : name,
                              mid ? std::to_string(mid) : std::string());
      },
      [this, key, typed](std::pair<std::string, std::string> user) {
        try {
          connect_as(key, typed, user.first, user.second);
        } catch (const std::exception& e) {
          joining_ = false;
          drop_connection();
          shell_.show_error(u8("连接过程中发生错误：") + u8(e.what()) + u8("\n\n请检查网络连接后重试。"),
                            u8("连接错误"));
        }
      },
      [this, key, typed](const ui::WorkError& e) {
        joining_ = false;
        shell_.show_error(u8("连接失败: ") + u8(e.message), u8("错误"));
        join_failed(key, typed);
      },
      shell_.gate);
}

void SyncFeature::connect_as(const std::string& key, const wxString& typed, const std::string& uname,
                             const std::string& bili_id) {
  join_username = uname;
  join_bili_id = bili_id;
  auto config = network_config ? network_config() : service::NetworkConfig::from_environment();
  RoomConnection::Options o;
  o.server = config->sync_server;
  o.config = config;
  o.join_frame = sync::join_frame(key, uname, bili_id);
  o.join_timeout = join_timeout;
  o.heartbeat_period = heartbeat_period;
  o.silence_limit = silence_limit;
  o.write_limit = write_limit;

  // Taken before the handlers are built, so that every entry they push carries this connection's
  // number and goes stale when the next one starts.
  const std::uint64_t gen = ++generation_;
  if (!inbox_->post.window_alive()) inbox_->post = ui::window_post(shell_.frame, shell_.gate);
  // A weak pointer, so a connection that outlives this object neither keeps the inbox alive nor
  // pushes into a destroyed one.
  std::weak_ptr<Inbox> weak = inbox_;
  RoomConnection::Handlers h;
  h.on_frame = [weak, gen](const Json& frame) {
    if (auto in = weak.lock()) in->push({gen, Inbox::Kind::Frame, frame, {}});
  };
  h.on_error = [weak, gen](const std::string& error) {
    if (auto in = weak.lock()) in->push({gen, Inbox::Kind::Error, nullptr, error});
  };
  h.on_close = [weak, gen] {
    if (auto in = weak.lock()) in->push({gen, Inbox::Kind::Closed, nullptr, {}});
  };
  auto conn = std::make_shared<RoomConnection>(std::move(o), std::move(h));
  {
    std::lock_guard lock(ws_mutex_);
    sync_ws_ = conn;
  }
  sync_room_key = key;

  // Half a second longer than the connection's own limit, so that limit can run out first: a
  // join_timeout of 10 s would give 10.5 s here.
  const auto limit = join_timeout + std::chrono::milliseconds(500);
  ui::run_in_background(
      shell_.frame, [conn, limit] { return conn->wait_for_join(limit); },
      [this, conn, gen, key, typed](RoomConnection::JoinResult result) {
        // Cleared before the generation test: a result made stale by leaving meanwhile must still
        // end the attempt, or on_sync_join would ignore later calls.
        joining_ = false;
        if (gen != generation_) return;
        if (result == RoomConnection::JoinResult::Joined) {
          sync_enabled = true;
          set_label(sync::kLeaveLabel);
          return;
        }
        const std::string error = conn->last_error();
        // A wait that ends Pending counts as a timeout only if the connection had opened.
        const bool timed_out =
            conn->timed_out() || (result == RoomConnection::JoinResult::Pending && conn->opened());
        // A failed join keeps nothing: a late "joined" cannot enter a room
        // behind a menu that offers to join one.
        drop_connection();
        if (!error.empty()) shell_.show_error(u8("连接错误: ") + u8(error), u8("错误"));
        if (timed_out && shell_.dialogs)
          shell_.dialogs->message(shell_.frame, u8(sync::kTimeoutText), u8(sync::kTimeoutTitle),
                                  BoxKind::Warning);
        join_failed(key, typed);
      },
      [this, key, typed](const ui::WorkError& e) {
        joining_ = false;
        drop_connection();
        shell_.show_error(u8("连接过程中发生错误：") + u8(e.message) + u8("\n\n请检查网络连接后重试。"),
                          u8("连接错误"));
      },
      shell_.gate);
}

// The prompt gets the text as typed, the message the trimmed key: " ab1 " comes back with its
// blanks while the box names "ab1".
void SyncFeature::join_failed(const std::string& key, const wxString& typed) {
  if (shell_.ask_yes_no(u8(sync::join_failed_text(key)), u8("连接失败"))) ask_for_key(typed);
}

// Raising the generation makes queued entries and a running join wait stale before the connection
// closes. close() runs on the calling thread, outside ws_mutex_. With no connection held, the call
// only resets the state.
void SyncFeature::drop_connection() {
  ++generation_;
  sync_enabled = false;
  std::shared_ptr<RoomConnection> c;
  {
    std::lock_guard lock(ws_mutex_);
    c = std::move(sync_ws_);
  }
  sync_room_key.clear();
  if (c) c->close();
}

void SyncFeature::_disconnect_sync() {
  drop_connection();
  shell_.show_info(u8("已退出房间"), u8("提示"));
  set_label(sync::kJoinLabel);
}

void SyncFeature::on_sync_members() {
  auto c = connection();
  if (!sync_enabled || !c) {
    shell_.show_info(u8(sync::kNotJoined), u8("提示"));
    return;
  }
  // Only asks; the list comes back as a members_list frame and handle_frame shows it.
  std::string error;
  if (!c->send(sync::get_members_frame(), &error))
    shell_.show_error(u8("获取成员列表失败: ") + u8(error), u8("错误"));
}

void SyncFeature::on_sync_messages() {
  if (sync_message_dialog && sync_message_dialog->IsShown()) {
    sync_message_dialog->Raise();
    return;
  }
  auto c = connection();
  if (!sync_enabled || !c) {
    shell_.show_info(u8(sync::kNotJoined), u8("提示"));
    return;
  }
  auto* dialog = new SyncMessageDialog(shell_.frame, *this, c);
  // Stored before the request goes out, since handle_frame drops a message_history that finds no
  // dialog. The deferred call shows the window first and holds the connection by its own pointer.
  sync_message_dialog = dialog;
  dialog->CallAfter([dialog, c] {
    dialog->Show();
    dialog->focus_input();
    std::string error;
    if (!c->send(sync::get_messages_frame(), &error))
      log_warning("sync: the history was not asked for: " + error);
  });
}

// ---- what goes to the room ------------------------------------------------------

void SyncFeature::send_frame(std::string text) {
  if (!sync_enabled) return;
  auto c = connection();
  if (!c) return;
  c->send(std::move(text));
}

// type goes in first and a "type" among the fields is skipped, so it keeps its leading place and
// its value: "rate" with {"type": "x", "rate": 1.5} gives {"type": "rate", "rate": 1.5}.
void SyncFeature::_send_sync_message(const std::string& type, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json frame = nlohmann::ordered_json::object();
  frame["type"] = type;
  if (fields.is_object())
    for (const auto& [k, v] : fields.items())
      if (k != "type") frame[k] = v;
  send_frame(sync::write_frame(frame));
}

namespace {
std::optional<std::int64_t> window_time(Shell& shell) {
  auto* port = shell.ports.find<SyncPlayerPort>();
  return port ? port->sync_window_time_ms() : std::nullopt;
}
}  // namespace

std::optional<std::int64_t> SyncFeature::audio_time_ms() const {
  auto player = playback::get_audio_player();
  auto vp = player ? player->vlc_player() : nullptr;
  if (!vp) return std::nullopt;
  return vp->get_time();
}

// Does nothing while a room command is being applied, otherwise the room's own play would be sent
// back to it. Players count in milliseconds and frames in seconds: 61500 becomes 61.5.
void SyncFeature::send_sync_play() {
  if (is_sync_triggered_ || !sync_enabled) return;
  if (auto t = window_time(shell_)) send_frame(sync::play_frame(*t / 1000.0, wall_now(), false));
}

void SyncFeature::send_sync_pause() {
  if (is_sync_triggered_ || !sync_enabled) return;
  if (auto t = window_time(shell_)) send_frame(sync::pause_frame(*t / 1000.0, false));
}

void SyncFeature::send_sync_seek(std::optional<std::int64_t> current_time_ms) {
  if (!sync_enabled) return;
  // A given time wins, including a given 0, because the optional's presence is tested and not its
  // value.
  auto t = current_time_ms ? current_time_ms : window_time(shell_);
  if (t) send_frame(sync::seek_frame(*t / 1000.0, false));
}

void SyncFeature::send_sync_rate(double rate) {
  if (is_sync_triggered_ || !sync_enabled) return;
  send_frame(sync::rate_frame(rate));
}

void SyncFeature::send_sync_close() {
  if (!sync_enabled) return;
  send_frame(sync::close_frame());
}

void SyncFeature::send_sync_play_audio() {
  if (is_sync_triggered_ || !sync_enabled) return;
  if (auto t = audio_time_ms()) send_frame(sync::play_frame(*t / 1000.0, wall_now(), true));
}

void SyncFeature::send_sync_pause_audio() {
  if (is_sync_triggered_ || !sync_enabled) return;
  if (auto t = audio_time_ms()) send_frame(sync::pause_frame(*t / 1000.0, true));
}

void SyncFeature::send_sync_seek_audio(std::optional<std::int64_t> current_time_ms) {
  if (!sync_enabled) return;
  auto t = current_time_ms ? current_time_ms : audio_time_ms();
  if (t) send_frame(sync::seek_frame(*t / 1000.0, true));
}

// ---- what comes from the room -----------------------------------------------------

void SyncFeature::drain() {
  auto entries = inbox_->take();
  ++drain_passes_;
  for (auto& e : entries) {
    if (e.generation != generation_) continue;
    try {
      switch (e.kind) {
        case Inbox::Kind::Frame:
          handle_frame(e.frame);
          break;
        case Inbox::Kind::Error:
          sync_enabled = false;
          // During an attempt the join callback reports the error itself, so one failure does not
          // bring the same box twice.
          if (!joining_) shell_.show_error(u8("连接错误: ") + u8(e.error), u8("错误"));
          break;
        case Inbox::Kind::Closed:
          sync_enabled = false;
          break;
      }
    } catch (const std::exception& ex) {
      log_warning(std::string("sync: a frame could not be handled: ") + ex.what());
    }
    // A box above may have left the room.
    if (e.generation != generation_) break;
  }
}

void SyncFeature::handle_frame(const Json& frame) {
  const std::string type = sync::frame_type(frame);
  if (type == "joined") {
    // May run before the callback of wait_for_join; either one turns sending on, but only that
    // callback changes the menu label.
    sync_enabled = true;
    if (shell_.dialogs)
      shell_.dialogs->message(shell_.frame, u8(sync::joined_text(sync::frame_count(frame))),
                              u8("加入成功"), BoxKind::Information);
  } else if (type == "user_joined" || type == "user_left") {
    auto [title, text] =
        type == "user_joined" ? sync::user_joined_notice(frame) : sync::user_left_notice(frame);
    shell_._show_notification(title, text);
  } else if (type == "members_list") {
    const Json& members = service::member(frame, "members");
    shell_.show_info(u8(sync::members_text(members)), u8("房间成员"));
  } else if (type == "chat_message") {
    on_chat_message(frame);
  } else if (type == "message_history") {
    if (sync_message_dialog) {
      const Json& messages = service::member(frame, "messages");
      sync_message_dialog->load_history(messages.is_array() ? messages : Json::array());
    }
  } else if (type == "play" || type == "pause" || type == "seek" || type == "rate" || type == "close") {
    apply_player_command(type, frame);
  } else if (type == "change_video") {
    std::string url = sync::frame_text(frame, "videoUrl", "");
    if (!url.empty()) url = sync::decode_html_references(url);
    _sync_change_video(url, sync::frame_text(frame, "videoId", ""));
  }
}

void SyncFeature::apply_player_command(const std::string& type, const Json& frame) {
  ++applied_commands_;
  auto* port = shell_.ports.find<SyncPlayerPort>();
  const bool window = port && port->sync_window_open();
  try {
    if (type == "rate") {
      if (window) {
        Triggered t(is_sync_triggered_);
        port->sync_window_set_rate(sync::frame_rate(frame));
      }
      return;
    }
    if (type == "close") {
      if (window) port->sync_window_close();
      return;
    }
    const std::int64_t ms = sync::position_ms(sync::frame_time(frame));
    // Frames not marked audio go to the window; audio frames, and any position frame while no
    // window is open, go to the audio player.
    if (window && !sync::frame_is_audio(frame)) {
      if (type == "play") {
        // Position first, so playback resumes from the room's place.
        port->sync_window_set_time(ms);
        Triggered t(is_sync_triggered_);
        port->sync_window_play();
      } else if (type == "pause") {
        {
          // Paused first and then moved, so the position set last is where the player rests. The
          // inner scope limits the flag to the pause call.
          Triggered t(is_sync_triggered_);
          port->sync_window_pause();
        }
        port->sync_window_set_time(ms);
      } else {
        port->sync_window_set_time(ms);
      }
      return;
    }
    auto player = playback::get_audio_player();
    auto vp = player ? player->vlc_player() : nullptr;
    if (!vp) return;
    if (type == "play") {
      vp->set_time(ms);
      Triggered t(is_sync_triggered_);
      player->resume();
    } else if (type == "pause") {
      {
        Triggered t(is_sync_triggered_);
        player->pause();
      }
      vp->set_time(ms);
    } else {
      vp->set_time(ms);
    }
  } catch (const std::exception& e) {
    log_warning(std::string("sync: a room command was not applied: ") + e.what());
  }
}

void SyncFeature::on_chat_message(const Json& frame) {
  // An open dialog gets each message, the user's own included; with none, a sound plays for
  // messages of others.
  if (sync_message_dialog) {
    sync_message_dialog->add_message(frame, true);
  } else if (!sync::is_own_message(frame, join_username, join_bili_id)) {
    if (play_sound) play_sound("RecvMsg.wav");
  }
  // Speech goes by name alone, whereas the sound above compares ids when both are known.
  if (sync::frame_text(frame, "username", sync::kUnknownUser) != join_username) {
    try {
      if (speak) speak(sync::spoken_chat(frame));
    } catch (const std::exception& e) {
      log_warning(std::string("sync: a message was not spoken: ") + e.what());
    }
  }
}

// ---- a change of video from the room -------------------------------------------------

namespace {
struct FreshVideo {
  std::string url;
  std::string bvid;
  std::int64_t aid = 0;
  std::int64_t cid = 0;
  std::string title;
};
}  // namespace

void SyncFeature::_sync_change_video(const std::string& video_url, const std::string& video_id) {
  auto* port = shell_.ports.find<SyncPlayerPort>();
  // Raised around the close here and the start below, but not during the fetch between them. The
  // player closes even when no usable id follows.
  _sync_change_video_in_progress = true;
  try {
    if (port) port->sync_window_close();
  } catch (const std::exception& e) {
    log_warning(std::string("sync: closing the player: ") + e.what());
  }
  _sync_change_video_in_progress = false;
  // The received address only says whether there is something to play; the stream itself is
  // fetched afresh from the id.
  if (video_url.empty()) return;
  auto id = sync::parse_room_video_id(video_id);
  if (!id) {
    log_warning("sync: a change of video without a well-formed video id was ignored");
    return;
  }
  auto client = shell_.client;
  const std::string received_id = video_id;
  ui::run_in_background(
      shell_.frame,
      [client, id = *id, received_id]() -> std::optional<FreshVideo> {
        if (!client) return std::nullopt;
        // Stream addresses are bound to the account that asked for them:
        // each member fetches its own.
        Json info = client->get_video_info(opt_text(id.bvid), opt_id(id.aid));
        FreshVideo v;
        v.cid = service::int_at(info, "cid", 0);
        if (v.cid == 0) return std::nullopt;
        // An id named by the room wins, and the video info fills in the other one, so the player
        // gets both when they are known.
        v.bvid = id.bvid.empty() ? service::text_at(info, "bvid") : id.bvid;
        v.aid = id.aid ? id.aid : service::int_at(info, "aid", 0);
        v.title = service::text_at(info, "title", received_id);
        Json play = client->get_play_url(opt_text(v.bvid), opt_id(v.aid), opt_id(v.cid));
        v.url = sync::fresh_stream_url(play);
        if (v.url.empty()) return std::nullopt;
        return v;
      },
      [this](std::optional<FreshVideo> v) {
        if (!v) return;
        // libvlc opens only http(s) addresses, whatever the reply said.
        if (!sync::is_http_url(v->url)) {
          log_warning("sync: the fetched stream is not an http(s) address; nothing played");
          return;
        }
        _sync_change_video_in_progress = true;
        try {
          if (shell_.player_mode == "audio") {
            if (auto* port = shell_.ports.find<SyncPlayerPort>())
              port->sync_play_audio_only(v->bvid, v->aid, v->title, v->cid);
          } else if (auto* playback = shell_.ports.find<PlaybackPort>()) {
            playback->_play_with_player(v->url, "同步播放 - " + v->title, sync::desktop_browser_headers(),
                                        std::nullopt, v->bvid, v->aid, v->cid, 0, "", 0);
          }
        } catch (const std::exception& e) {
          log_debug(std::string("sync: starting the video: ") + e.what());
        }
        _sync_change_video_in_progress = false;
        sync::SyncHistoryRecord record{v->bvid, v->aid, v->title, wall_now(), v->url, v->cid};
        auto file = history_file ? history_file() : sync::sync_history_file();
        // file and record are copied into the task, which does the disk work outside this callback
        // and ignores the result.
        ui::run_logged_in_background(
            shell_.frame, "sync history",
            [file, record] { return sync::add_sync_history(file, record); }, [](bool) {}, shell_.gate);
      },
      [](const ui::WorkError& e) { log_debug("sync: no fresh stream: " + e.message); }, shell_.gate);
}

}  // namespace vorlent::app
