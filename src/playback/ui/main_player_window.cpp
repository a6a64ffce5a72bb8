/*
 * Runs the built-in player window around a PlayerCore, which does the actual playing through one
 * or two libvlc players. The constructor reads the settings, sets up the danmaku reader and a live
 * connection, builds the panels and then creates the players; loading starts last. Keys go through
 * handle_key() and menu picks through run_menu_action(), and both end in the same methods, most of
 * which forward to the core. Closing goes through close_player(), which acts once, guarded by
 * closing_, and timers and hooks test that flag or the window's life before they act.
 */
#include "playback/ui/main_player_window.h"

#include "app/shell/ports/tray_port.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include <cmath>
#include <exception>

#include "common/log.h"
#include "live/live_danmaku_client_sync.h"
#include "platform/speech.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessible_name.h"
#include "playback/player_settings.h"
#include "playback/player_time.h"
#include "playback/ui/x11_window_id.h"
#include "service/bili_api.h"

namespace vorlent::playback {

namespace {

// Texts here are UTF-8 while wxString is wide; a plain wxString constructor would read the bytes
// in the local encoding.
wxString U(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
wxString U(const char* s) { return wxString::FromUTF8(s); }

}  // namespace

// The resize border and the maximize box are taken out of the default style, so the window is
// either 1280 by 720 or full screen. A failed player setup closes the window from inside the
// constructor; callers have to test setup_ok().
MainPlayerWindow::MainPlayerWindow(wxWindow* parent, PlayerOpenArgs args)
    : wxFrame(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(1280, 720),
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      args_(std::move(args)),
      load_timer_(this),
      live_danmaku_timer_(this) {
  // box() and the time jump use the dialogs without a null test, so they are filled in first.
  if (!args_.dialogs) args_.dialogs = ui::make_system_dialogs();
  post_ = ui::window_post(this);
  // From here on the hooks check their owner themselves, whenever and
  // wherever they run.
  owner_ = ui::LivenessToken(parent, args_.parent_hooks.owner_gate);
  {
    auto& h = args_.parent_hooks;
    // Each hook is moved out, wrapped with the owner's liveness and put back. This happens before
    // setup_vlc(), which copies the wrapped hooks into the core.
    h.send_sync_play = owner_.guard(std::move(h.send_sync_play));
    h.send_sync_pause = owner_.guard(std::move(h.send_sync_pause));
    h.send_sync_seek = owner_.guard(std::move(h.send_sync_seek));
    h.send_sync_rate = owner_.guard(std::move(h.send_sync_rate));
    h.send_sync_close = owner_.guard(std::move(h.send_sync_close));
    h.on_player_closed = owner_.guard(std::move(h.on_player_closed));
  }
  if (args_.title.empty()) args_.title = args_.is_live ? "Bilibili直播" : "Bilibili视频";
  SetTitle(U(args_.title));

  // Has to run before setup_vlc(), which passes the volume, rate and full-screen flag on to the
  // core.
  read_settings();
  // The reader exists before the core does, because setup_vlc() hands its pointer over.
  setup_reader();
  // The room is joined at once only if there is speech to read its messages with.
  if (args_.is_live && args_.room_id && tolk_available()) {
    live_danmaku_reading_enabled_ = load_danmaku_reading_config().enabled;
    start_live_connection(true);
  }

  SetBackgroundColour(*wxBLACK);
  const wxString panel_name = U(args_.title.empty() ? std::string("Bilibili") : args_.title);
  panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, panel_name);
  video_panel_ = new wxPanel(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                             panel_name);
  // The wx name is not what a screen reader reads; the focus lands here.
  platform::set_accessible_name(panel_, panel_name);
  platform::set_accessible_name(video_panel_, panel_name);
  panel_->SetBackgroundColour(*wxBLACK);
  video_panel_->SetBackgroundColour(*wxBLACK);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(video_panel_, 1, wxEXPAND);
  panel_->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel_, 1, wxEXPAND);
  SetSizer(frame_sizer);
  Centre();

  // Every close request, from the title bar, a key or code, ends in close_player().
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_player(); });
  Bind(wxEVT_CHAR_HOOK, &MainPlayerWindow::on_key, this);
  Bind(wxEVT_KEY_DOWN, &MainPlayerWindow::on_key, this);
  video_panel_->Bind(wxEVT_KEY_DOWN, &MainPlayerWindow::on_key, this);
  // Right clicks are bound on the frame and on the video panel, since a mouse event on a child
  // does not travel up to its parent.
  for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(video_panel_)}) {
    w->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { on_right_click(); });
    w->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { on_right_click(); });
  }
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_load_timeout(); }, load_timer_.GetId());
  // The client's messages are worked off on the GUI thread, one batch per tick. A failing message
  // is logged and the timer keeps going.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    try {
      if (live_danmaku_client_ && !closing_) live_danmaku_client_->process_messages();
    } catch (const std::exception& e) {
      log_debug(std::string("live danmaku pump: ") + e.what());
    }
  }, live_danmaku_timer_.GetId());

  // Close() leads to close_player(), which copes with a missing core. setup_ok_ stays false, and
  // that tells play_video_main() to return null.
  if (!setup_vlc()) {
    Close(true);
    return;
  }
  setup_ok_ = true;
  // The tray of the player window belongs to the desktop integration.
  core_->load();
}

// The live connection and the core are released here as well, which covers a window destroyed
// without close_player().
MainPlayerWindow::~MainPlayerWindow() {
  stop_live_connection();
  if (core_) core_->release();
  // The owner forgets the window as it goes; the hook checks that the owner
  // still lives.
  if (const auto& closed = args_.parent_hooks.on_player_closed) {
    // An exception leaving a destructor would end the program, so even unknown ones are caught.
    try {
      closed();
    } catch (const std::exception& e) {
      log_error(std::string("player: the close notice failed: ") + e.what());
    } catch (...) {
      log_error("player: the close notice failed");
    }
  }
}

// Loads the saved settings and replaces values outside the known tables with defaults.
void MainPlayerWindow::read_settings() {
  start_volume_ = load_volume_config();
  double rate = load_playback_rate_config();
  // A rate counts only if it is in kPlaybackRates, give or take 1e-9 for rounding; a saved value
  // between two entries starts at 1.0.
  start_rate_ = std::fabs(kPlaybackRates[rate_index(rate)] - rate) < 1e-9 ? rate : 1.0;
  int index = load_seek_step_config().index;
  // Only 0 to 3 are ever saved; anything else falls back to the default.
  current_step_index_ = index >= 0 && index < 4 ? index : 1;
  esc_exit_enabled_ = load_esc_exit_config();
  should_start_fullscreen_ = load_fullscreen_config();
}

// Prepares the danmaku reader from the XML passed in, or from a background download when there is
// none. A failure here costs only the reading; the video still plays.
void MainPlayerWindow::setup_reader() {
  try {
    auto client = args_.client;
    // The fetcher captures its own copy of the client and not the window. Without a client it is
    // empty.
    reader_ = std::make_unique<DanmakuReader>(
        client ? DanmakuFetcher([client](std::int64_t cid) { return client->get_danmaku(cid); })
               : DanmakuFetcher());
    if (args_.danmaku_xml) {
      reader_->parse_danmaku_xml(*args_.danmaku_xml);
    } else if (!args_.is_live && args_.cid && client) {
      // Nobody fetched the document for this window: fetch it without
      // holding up the window.
      const std::int64_t cid = args_.cid;
      ui::run_logged_in_background(
          this, "player danmaku", [client, cid] { return client->get_danmaku(cid); },
          [this](std::string xml) {
            // reader_ is tested again because the catch below may have dropped it after the
            // download began. An empty document is ignored.
            if (reader_ && !xml.empty()) reader_->parse_danmaku_xml(xml);
          });
    }
    // Without speech the reading settings are not loaded and reading is not switched on here.
    if (tolk_available()) {
      auto cfg = load_danmaku_reading_config();
      danmaku_reading_enabled_ = cfg.enabled;
      reader_->set_settings(cfg.read_delay, cfg.max_text_length, cfg.read_interval);
    }
  } catch (const std::exception& e) {
    log_warning(std::string("player: danmaku reader unavailable: ") + e.what());
    reader_.reset();
    danmaku_reading_enabled_ = false;
  }
}

// Creates the backends and players, fills the core's options and hooks, then connects them.
// Returns false after telling the user, either when there is no backend or when something throws
// on the way.
bool MainPlayerWindow::setup_vlc() {
  try {
    // A factory in the arguments replaces libvlc.
    auto make = args_.make_backend ? args_.make_backend : make_vlc_backend;
    std::vector<std::string> video_args{"--no-video-title-show", "--video-title=Bilibili"};
    // The caller's arguments come after the fixed ones.
    video_args.insert(video_args.end(), args_.vlc_args.begin(), args_.vlc_args.end());
    backend_ = make(video_args);
    if (!backend_) {
      box(U("libvlc 支持未安装或无法加载，内置播放器不可用"), U("错误"), ui::BoxKind::Error);
      return false;
    }
    auto video = backend_->new_player();
    // Thrown to reach the catch below, so this failure shows the same box as the others.
    if (!video) throw std::runtime_error("media player");
    // Set before the core loads anything, so the picture appears inside the panel and not in a
    // window of its own.
    video->set_xwindow(x11_window_id(video_panel_));
    // Our own key table and menu, not libvlc's.
    video->set_key_input(false);
    video->set_mouse_input(false);

    std::unique_ptr<MediaPlayer> audio;
    // A stream with separate sound gets a second backend that has video turned off. If that fails
    // the video plays alone, and the null audio pointer is passed on to the core.
    if (!args_.audio_url.empty()) {
      std::vector<std::string> audio_args{"--no-video"};
      audio_args.insert(audio_args.end(), args_.vlc_args.begin(), args_.vlc_args.end());
      audio_backend_ = make(audio_args);
      if (audio_backend_) audio = audio_backend_->new_player();
      if (!audio) log_warning("player: separate audio player unavailable; video only");
    }

    PlayerCoreOptions options;
    options.video_url = args_.video_url;
    options.audio_url = args_.audio_url;
    options.headers = args_.headers;
    options.aid = args_.aid;
    options.cid = args_.cid;
    options.is_live = args_.is_live;
    // Progress can be reported only through a client, so the option follows its presence.
    options.can_report = static_cast<bool>(args_.client);
    options.start_time = args_.start_time;
    options.volume = start_volume_;
    options.playback_rate = start_rate_;
    options.should_start_fullscreen = should_start_fullscreen_;
    options.poll_interval = args_.poll_interval;

    PlayerCoreHooks hooks;
    const auto& parent = args_.parent_hooks;
    hooks.send_sync_play = parent.send_sync_play;
    hooks.send_sync_pause = parent.send_sync_pause;
    hooks.send_sync_seek = parent.send_sync_seek;
    hooks.send_sync_rate = parent.send_sync_rate;
    // Captured by value in the hooks below, so they can ask whether the window still lives without
    // touching the window itself.
    ui::WindowPost post = post_;
    hooks.post_to_gui = [post](std::function<void()> f) { post(std::move(f)); };
    hooks.start_load_timer = [this] { start_load_timer(); };
    hooks.stop_load_timer = [this] { stop_load_timer(); };
    // A reported failure takes the same path and shows the same message as a timeout.
    hooks.on_load_failed = [this] { on_load_timeout(); };
    hooks.on_end_reached = [this] {
      // The hook is looked up when the end arrives, so one set later through set_end_of_media_hook
      // still counts.
      if (end_of_media_hook_ && !closing_) end_of_media_hook_();
    };
    // Full screen waits one second after the core asks for it. The timer owns itself: it checks
    // that the window lives, then has itself deleted once its handler has returned.
    hooks.schedule_fullscreen = [this, post] {
      auto timer = new wxTimer();
      timer->Bind(wxEVT_TIMER, [this, post, timer](wxTimerEvent&) {
        if (post.window_alive()) apply_saved_fullscreen();
        wxTheApp->CallAfter([timer] { delete timer; });
      });
      timer->StartOnce(1000);
    };
    if (auto client = args_.client) {
      // Holds the client and not the window, so a report does not depend on the window's members.
      hooks.report_progress = [client](std::int64_t aid, std::int64_t cid, std::int64_t seconds) {
        client->report_video_progress(aid, cid, static_cast<double>(seconds));
      };
    }
    core_ = std::make_unique<PlayerCore>(std::move(options), std::move(hooks));
    core_->attach(std::move(video), std::move(audio));
    // The core gets a bare pointer, as reader_ stays owned by the window; it is null when
    // setup_reader() failed.
    core_->set_reader(reader_.get(), danmaku_reading_enabled_);
    return true;
  } catch (const std::exception& e) {
    box(U("VLC初始化失败: ") + U(e.what()) +
            U("\n\n请检查:\n1. VLC 文件夹是否完整\n2. libvlc 支持是否正确安装"),
        U("错误"), ui::BoxKind::Error);
    return false;
  }
}

// Before the window is shown, as during setup, the box has no parent, since a hidden frame could
// not carry it.
void MainPlayerWindow::box(const wxString& text, const wxString& title, ui::BoxKind kind) {
  args_.dialogs->message(IsShown() ? this : nullptr, text, title, kind);
}

// Any earlier wait is dropped and counted anew. Start() repeats until stopped, so whoever ends the
// wait must stop the timer.
void MainPlayerWindow::start_load_timer() {
  if (closing_) return;
  load_timer_.Stop();
  // The core's own limit applies once it exists; before that it is 15 s for live and 30 s
  // otherwise, and 15 becomes 15000 ms.
  int seconds = core_ ? core_->load_timeout() : (args_.is_live ? 15 : 30);
  load_timer_.Start(seconds * 1000);
}

void MainPlayerWindow::stop_load_timer() {
  load_timer_.Stop();
}

void MainPlayerWindow::on_load_timeout() {
  if (closing_) return;
  if (core_ && !core_->is_playing() && core_->is_video_loaded()) return;
  // Stopped before the box opens; the repeating timer would otherwise fire again inside the box's
  // modal loop and stack a second one.
  load_timer_.Stop();
  box(U("视频加载超时，请检查网络连接或尝试其他播放器"), U("加载超时"), ui::BoxKind::Warning);
}

void MainPlayerWindow::play_video() {
  if (core_) core_->play_video();
}
void MainPlayerWindow::pause_video() {
  if (core_) core_->pause_video();
}
void MainPlayerWindow::seek_relative(std::int64_t delta_ms) {
  if (core_) core_->seek_relative(delta_ms);
}
void MainPlayerWindow::adjust_volume(double delta) {
  if (core_) core_->adjust_volume(delta);
}
void MainPlayerWindow::set_playback_speed(double rate) {
  if (core_) core_->set_playback_speed(rate);
}
void MainPlayerWindow::change_playback_speed(bool speed_up) {
  if (core_) core_->change_playback_speed(speed_up);
}

// A test in the arguments overrides the real speech check.
bool MainPlayerWindow::tolk_available() const {
  return args_.tolk_available ? args_.tolk_available() : platform::speech_available();
}

void MainPlayerWindow::speak_current_time() {
  MediaPlayer* player = vlc_player();
  if (!player || !tolk_available()) {
    log_debug("player: no player or no speech; time not spoken");
    return;
  }
  // Negative values, which a player gives while it has no time or length, are spoken as 0.
  platform::speak_time(std::max<std::int64_t>(0, player->get_time()),
                       std::max<std::int64_t>(0, player->get_length()), true);
}

// Flips the flag first and then brings the window into line with it. A failed save is only logged,
// so the new state holds for this window.
void MainPlayerWindow::toggle_fullscreen() {
  is_fullscreen_ = !is_fullscreen_;
  if (is_fullscreen_) {
    ShowFullScreen(true, wxFULLSCREEN_ALL);
  } else {
    ShowFullScreen(false);
    Maximize(false);
  }
  if (!save_fullscreen_config(is_fullscreen_)) log_debug("player: full-screen flag not saved");
}

// Runs a second after it was scheduled. If the user has gone full screen by then, another toggle
// would throw them back out, hence the test of the current state.
void MainPlayerWindow::apply_saved_fullscreen() {
  if (should_start_fullscreen_ && !is_fullscreen_ && !closing_) toggle_fullscreen();
}

// An empty or malformed list leaves the chapters already held in place.
void MainPlayerWindow::set_view_points(const nlohmann::json& view_points) {
  if (view_points.is_array() && !view_points.empty()) view_points_ = view_points;
}

// Called from the menu, so a failing jump is logged instead of leaving the event handler.
void MainPlayerWindow::on_chapter_jump(double time_sec) {
  try {
    if (core_) core_->on_chapter_jump(time_sec);
  } catch (const std::exception& e) {
    log_warning(std::string("player: chapter jump failed: ") + e.what());
  }
}

// Asks for a time and jumps there. The length has to be known first, because the entry is checked
// against it; until then the user is told to wait.
void MainPlayerWindow::on_seek_to_time() {
  try {
    MediaPlayer* player = vlc_player();
    if (!player) {
      box(U("播放器未初始化"), U("错误"), ui::BoxKind::Error);
      return;
    }
    std::int64_t length = player->get_length();
    if (length <= 0) {
      box(U("视频尚未加载完成，请稍后再试"), U("提示"), ui::BoxKind::Information);
      return;
    }
    std::int64_t now = std::max<std::int64_t>(0, player->get_time());
    wxString prompt = U("当前时间: ") + U(format_time(static_cast<double>(now))) + U("\n总时长: ") +
                      U(format_time(static_cast<double>(length))) +
                      U("\n\n请输入要跳转的时间:\n支持格式：\n- MM:SS (如 04:30)\n- HH:MM:SS (如 "
                        "1:23:45)\n- SS (如 90)");
    std::optional<wxString> entry = args_.dialogs->ask_text(this, prompt, U("时间跳转"));
    // A cancelled dialog ends here without a message.
    if (!entry) return;
    // Parsing and range check are one step, in milliseconds: 04:30 is 270000. An entry beyond the
    // length is reported with both times and not clamped to the end.
    auto check = check_time_jump(std::string(entry->utf8_str()), length);
    switch (check.kind) {
      case TimeJumpCheck::Kind::Nothing: return;
      case TimeJumpCheck::Kind::FormatError:
        box(U("时间格式错误！\n请使用以下格式之一：\n• MM:SS (如 04:30)\n• HH:MM:SS (如 1:23:45)\n• "
              "SS (如 90)"),
            U("格式错误"), ui::BoxKind::Error);
        return;
      case TimeJumpCheck::Kind::OutOfRange:
        box(U("输入的时间超过了视频总长度！\n输入时间: ") +
                U(format_time(static_cast<double>(check.target_ms))) + U("\n视频总长: ") +
                U(format_time(static_cast<double>(length))),
            U("时间超出范围"), ui::BoxKind::Warning);
        return;
      case TimeJumpCheck::Kind::Jump:
        core_->seek_to(check.target_ms);
        return;
    }
  } catch (const std::exception& e) {
    box(U("时间跳转失败: ") + U(e.what()), U("错误"), ui::BoxKind::Error);
  }
}

// Takes 0 to 3, the range read_settings() accepts back. The step changes only after it was saved,
// so the window and the saved setting stay equal.
void MainPlayerWindow::on_seek_step_change(int step_index) {
  if (step_index < 0 || step_index > 3) return;
  if (!save_seek_step_config_vlc(step_index)) {
    log_debug("player: seek step not saved");
    return;
  }
  current_step_index_ = step_index;
}

// Unlike the seek step, the new value holds for this window even if saving fails.
void MainPlayerWindow::on_esc_exit_toggle() {
  esc_exit_enabled_ = !esc_exit_enabled_;
  if (!save_esc_exit_config(esc_exit_enabled_)) log_debug("player: Esc-exit flag not saved");
}

void MainPlayerWindow::hide_to_tray(bool show_notification, bool show_messagebox) {
  // The tray is asked first; its two flags matter only there.
  if (tray_manager_) {
    tray_manager_->hide_to_tray(show_notification, show_messagebox);
    return;
  }
  // Without a tray manager of its own the window closes.
  Close();
}

void MainPlayerWindow::set_tray_manager(std::unique_ptr<app::TrayHost> tray) { tray_manager_ = std::move(tray); }

// Returns true when the key is used up. PassOn leaves it to wx, while Consume swallows it without
// doing anything. A command that throws is logged and still counts as handled, so the key does not
// trigger something else as well.
bool MainPlayerWindow::handle_key(int key_code, bool alt_down) {
  using A = PlayerKeyAction;
  A action = player_key_action(key_code, alt_down);
  try {
    switch (action) {
      case A::PassOn: return false;
      case A::Consume: return true;
      case A::PlayPause: is_playing() ? pause_video() : play_video(); return true;
      case A::VolumeUp: adjust_volume(0.1); return true;
      case A::VolumeDown: adjust_volume(-0.1); return true;
      // The table holds seconds and the core wants milliseconds: an entry of 5 gives -5000 here
      // and 5000 forward.
      case A::SeekBack: seek_relative(-kSeekSteps[current_step_index_] * 1000LL); return true;
      case A::SeekForward: seek_relative(kSeekSteps[current_step_index_] * 1000LL); return true;
      case A::ToggleFullscreen: toggle_fullscreen(); return true;
      case A::RateUp: change_playback_speed(true); return true;
      case A::RateDown: change_playback_speed(false); return true;
      case A::RateReset: set_playback_speed(1.0); return true;
      case A::SpeakTime: speak_current_time(); return true;
      case A::ToggleDanmakuReading: toggle_danmaku_reading(); return true;
      case A::SendDanmaku: on_send_danmaku(); return true;
      case A::TimeJump: on_seek_to_time(); return true;
      case A::Close: Close(); return true;
      case A::Escape: {
        // Decided from the state before anything changes, since leaving full screen below flips
        // is_fullscreen_.
        EscOutcome esc = esc_rule(esc_exit_enabled_, is_fullscreen_);
        if (esc.leave_fullscreen) toggle_fullscreen();
        if (esc.close_now) Close();
        if (esc.close_later) {
          ui::WindowPost post = post_;
          auto timer = new wxTimer();
          // Gives the window 100 ms to leave full screen before it closes. In that time the user
          // may have gone back or switched the setting off, so both are tested again, after the
          // window's life.
          timer->Bind(wxEVT_TIMER, [this, post, timer](wxTimerEvent&) {
            if (post.window_alive() && !is_fullscreen_ && esc_exit_enabled_) Close();
            wxTheApp->CallAfter([timer] { delete timer; });
          });
          timer->StartOnce(100);
        }
        return true;
      }
    }
  } catch (const std::exception& e) {
    log_debug(std::string("player: key failed: ") + e.what());
    return true;
  }
  return false;
}

// A key that was not used, or that comes while the window is closing, is skipped so that wx
// handles it as usual.
void MainPlayerWindow::on_key(wxKeyEvent& event) {
  if (closing_ || !handle_key(event.GetKeyCode(), event.AltDown())) event.Skip();
}

// Takes a snapshot of the window's state and lets player_menu_entries() build the menu from it, so
// the menu's rules need no window.
std::vector<PlayerMenuEntry> MainPlayerWindow::menu_entries() const {
  PlayerMenuState s;
  s.has_client = static_cast<bool>(args_.client);
  s.is_live = args_.is_live;
  s.room_id = args_.room_id;
  s.cid = args_.cid;
  s.aid = args_.aid;
  s.bvid = args_.bvid;
  s.has_live_client = live_danmaku_client_ != nullptr;
  s.live_reading_enabled = live_danmaku_reading_enabled_;
  s.has_reader = static_cast<bool>(reader_);
  // The && keeps a missing reader from being asked for its list.
  s.reader_holds_danmaku = reader_ && !reader_->danmaku_list().empty();
  s.tolk_available = tolk_available();
  s.danmaku_reading_enabled = danmaku_reading_enabled_;
  auto* self = const_cast<MainPlayerWindow*>(this);
  MediaPlayer* player = self->vlc_player();
  s.has_player = player != nullptr;
  // Without a player the menu marks normal speed.
  s.current_rate = player ? player->get_rate() : 1.0;
  s.current_step_index = current_step_index_;
  s.esc_exit_enabled = esc_exit_enabled_;
  s.view_points = view_points_;
  return player_menu_entries(s);
}

void MainPlayerWindow::run_menu_action(const PlayerMenuEntry& entry) {
  switch (entry.action) {
    case PlayerMenuAction::None: break;
    case PlayerMenuAction::SendDanmaku: on_send_danmaku(); break;
    case PlayerMenuAction::DanmakuList: on_show_danmaku_list(); break;
    case PlayerMenuAction::LiveDanmakuList: on_show_live_danmaku_list(); break;
    case PlayerMenuAction::DanmakuReading: on_danmaku_reading_toggle(); break;
    case PlayerMenuAction::AiSummary: on_show_ai_summary(); break;
    case PlayerMenuAction::TimeJump: on_seek_to_time(); break;
    // entry.value carries the argument of the pick: the rate here, the step index and the
    // chapter's second below.
    case PlayerMenuAction::Rate: on_speed_change(entry.value); break;
    case PlayerMenuAction::SeekStep: on_seek_step_change(static_cast<int>(entry.value)); break;
    case PlayerMenuAction::EscExit: on_esc_exit_toggle(); break;
    case PlayerMenuAction::Chapter: on_chapter_jump(entry.value); break;
  }
}

namespace {
// Adds the entries to a menu, going into submenus by recursion. by_id and next_id are shared by
// all levels, so the ids run on without gaps in the order of the saved entries.
void append_entries(wxMenu& menu, const std::vector<PlayerMenuEntry>& entries,
                    std::vector<PlayerMenuEntry>& by_id, int& next_id) {
  using Kind = PlayerMenuEntry::Kind;
  for (const auto& e : entries) {
    switch (e.kind) {
      case Kind::Separator: menu.AppendSeparator(); break;
      case Kind::Submenu: {
        auto* sub = new wxMenu();
        append_entries(*sub, e.children, by_id, next_id);
        // The parent menu takes ownership of the submenu here, so it is not deleted by hand.
        menu.AppendSubMenu(sub, U(e.label));
        break;
      }
      default: {
        wxItemKind kind = e.kind == Kind::Check   ? wxITEM_CHECK
                          : e.kind == Kind::Radio ? wxITEM_RADIO
                                                  : wxITEM_NORMAL;
        // One id and one saved entry go together. Separators and submenus take neither, or the
        // index worked out from an id would slip.
        int id = next_id++;
        wxMenuItem* item = menu.Append(id, U(e.label), wxString(), kind);
        // wx allows Check() only on check and radio items.
        if (kind != wxITEM_NORMAL) item->Check(e.checked);
        by_id.push_back(e);
        break;
      }
    }
  }
}
}  // namespace

std::unique_ptr<wxMenu> MainPlayerWindow::build_context_menu() {
  auto menu = std::make_unique<wxMenu>();
  // Shared with the handler below, which runs after this function has returned.
  auto entries = std::make_shared<std::vector<PlayerMenuEntry>>();
  int next_id = wxID_HIGHEST + 1;
  const int first = next_id;
  append_entries(*menu, menu_entries(), *entries, next_id);
  menu->Bind(wxEVT_MENU, [this, entries, first](wxCommandEvent& e) {
    // With ids starting at first, the item first + 2 maps to entry 2. A smaller id wraps to a huge
    // unsigned number and fails the bounds test.
    std::size_t index = static_cast<std::size_t>(e.GetId() - first);
    if (index < entries->size()) run_menu_action((*entries)[index]);
  });
  return menu;
}

void MainPlayerWindow::on_right_click() {
  if (closing_) return;
  auto menu = build_context_menu();
  // PopupMenu() returns once the menu is gone, so the menu can be freed at the end of this scope.
  video_panel_->PopupMenu(menu.get());
}

// Takes the window down in a fixed order: the tray and the sync notice first, then the players,
// the last progress report, the timers and child windows, and Destroy() at the end. The flag is
// set at the very start because several of these steps can lead back here.
void MainPlayerWindow::close_player() {
  if (closing_) return;
  closing_ = true;
  if (tray_manager_) tray_manager_->stop_tray();
  const auto& parent = args_.parent_hooks;
  try {
    // A failing notice must not stop the rest of the cleanup.
    if (parent.send_sync_close) parent.send_sync_close();
  } catch (const std::exception& e) {
    log_debug(std::string("player: close notice failed: ") + e.what());
  }
  // Wakes and joins the monitor before the players are stopped and released.
  double position = core_ ? core_->release() : 0;
  // Reported for recorded videos with known ids, and only if playback got past 0.
  if (!args_.is_live && args_.client && args_.aid && args_.cid && position > 0) {
    // Sent after the window has gone: nothing waits for the answer.
    auto client = args_.client;
    const std::int64_t aid = args_.aid, cid = args_.cid;
    // Cut to whole seconds: 125.8 is sent as 125.
    const double seconds = static_cast<double>(static_cast<std::int64_t>(position));
    // Run without an owner window, as this one is about to go; the task holds copies of all it
    // needs.
    ui::run_logged_in_background(
        nullptr, "player: final progress report",
        [client, aid, cid, seconds] { client->report_video_progress(aid, cid, seconds); }, [] {});
  }
  if (!save_fullscreen_config(is_fullscreen_)) log_debug("player: full-screen flag not saved");
  load_timer_.Stop();
  // Comes before Destroy(), since the live list window reads entries that belong to this window.
  close_danmaku_windows();
  stop_live_connection();
  if (reader_) reader_->stop_reading();
  Destroy();
}

// Opens and shows a player window, or returns null when it could not be set up. The window belongs
// to wx and deletes itself on closing, so the pointer is not for the caller to delete.
MainPlayerWindow* play_video_main(wxWindow* parent, PlayerOpenArgs args) {
  // Fetched before args is moved away, because the catch below still needs a way to show its
  // message.
  auto dialogs = args.dialogs ? args.dialogs : ui::make_system_dialogs();
  try {
    auto* window = new MainPlayerWindow(parent, std::move(args));
    // The constructor has already told the user and closed the window, so there is nothing to
    // delete or report here.
    if (!window->setup_ok()) return nullptr;
    // Child-window titles cannot be read or set here; libvlc's X output adds
    // no titled child windows under our panel.
    window->Show();
    // The focus goes to the video panel so that keys work at once and a screen reader has the
    // title to read.
    window->video_panel()->SetFocus();
    return window;
  } catch (const std::exception& e) {
    wxString text = wxString::FromUTF8("启动主播放器失败:\n") + wxString::FromUTF8(e.what()) +
                    wxString::FromUTF8("\n\n请检查VLC是否正确安装");
    dialogs->message(nullptr, text, wxString::FromUTF8("播放器错误"), ui::BoxKind::Error);
    return nullptr;
  }
}

}  // namespace vorlent::playback
