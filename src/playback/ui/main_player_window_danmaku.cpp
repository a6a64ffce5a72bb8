// The danmaku side of the player window: sending with emotes, switching
// reading aloud, the live danmaku connection and its list, the danmaku list
// of a video and the AI summary. Service calls run on workers; their results
// reach the window only while it lives.
#include <wx/app.h>
#include <wx/dataview.h>

#include <chrono>
#include <exception>
#include <thread>

#include "common/log.h"
#include "live/live_danmaku_client_sync.h"
#include "live/live_danmaku_message.h"
#include "platform/speech.h"
#include "ui/text.h"
#include "playback/player_settings.h"
#include "playback/ui/ai_summary_dialog.h"
#include "playback/ui/danmaku_list_window.h"
#include "playback/ui/live_danmaku_list_window.h"
#include "playback/ui/live_message_work.h"
#include "playback/ui/main_player_window.h"
#include "service/ai_conclusion_models.h"
#include "service/bili_api.h"

namespace vorlent::playback {

using ui::u8;
using Json = nlohmann::json;

namespace {

// A JSON integer under the key is returned as it stands, and a value of another kind goes through
// live_count. Callers take 0 to mean that no id was found.
std::int64_t id_of(const Json& obj, const char* key) {
  const Json& v = live_member_of(obj, key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return live_count(v);
}

// What the live set-up asks of the service.
struct LiveSetup {
  std::int64_t room_id = 0;
  std::string token;
  // Stays an empty array when the reply carries no host array, and the finishing step then does
  // not connect.
  Json host_list = Json::array();
  std::int64_t uid = 0;
};

}  // namespace

// A speak function in the arguments replaces the platform layer completely; the interrupt flag
// picks the speech kind only when none was given.
void MainPlayerWindow::speak(const std::string& text, bool interrupt) {
  if (args_.speak) {
    args_.speak(text, interrupt);
    return;
  }
  // A live room's messages are chatter; the window's answers to keys cut in.
  platform::say(text, interrupt ? platform::SpeechKind::interrupting : platform::SpeechKind::chatter);
}

// ---- sending ----------------------------------------------------------------

void MainPlayerWindow::on_send_danmaku() {
  if (closing_) return;
  auto client = args_.client;
  if (!client) {
    box(u8("无法发送弹幕：未登录或客户端不可用"), u8("错误"), ui::BoxKind::Error);
    return;
  }
  // A live message is addressed by room alone. A video message needs the cid, where 0 counts as
  // missing, and a position in the video.
  const bool live = args_.is_live;
  std::int64_t position_ms = 0;
  if (live) {
    if (!args_.room_id) {
      box(u8("无法发送弹幕：直播间ID不可用"), u8("错误"), ui::BoxKind::Error);
      return;
    }
  } else {
    if (!args_.cid) {
      box(u8("无法发送弹幕：视频CID不可用"), u8("错误"), ui::BoxKind::Error);
      return;
    }
    MediaPlayer* player = vlc_player();
    // Without a player, or when it reports a negative time, the core's position in seconds is
    // used: 12.5 becomes 12500 ms. A reported 0 is a valid position and is kept. With no core
    // either, the position is 0.
    std::int64_t t = player ? player->get_time() : -1;
    position_ms = t >= 0 ? t : static_cast<std::int64_t>(core_ ? core_->video_position() * 1000 : 0);
  }
  // Remembers whether this call paused the video, since only then may it resume it; a video the
  // user had paused stays paused. Live streams keep running while the text is typed.
  const bool was_playing = !live && is_playing();
  if (was_playing) pause_video();

  std::optional<std::string> text;
  {
    // The inner scope destroys the dialog before playback resumes or the sending starts; only the
    // trimmed text leaves it.
    DanmakuInputDialog dialog(this, danmaku_send_prompt(live, position_ms), args_.pick_emote);
    dialog.Raise();
    if (dialog.ShowModal() == wxID_OK) text = trimmed_danmaku(dialog.GetValue());
  }
  // Cancelling leaves text unset and a blank entry trims to an empty string; both end here with
  // nothing sent.
  if (!text || text->empty()) {
    if (was_playing) play_video();
    return;
  }
  // The worker gets copies, and its own share of the client, because it must not touch args_: the
  // window can be destroyed while the request is still running.
  const std::int64_t room_id = args_.room_id, cid = args_.cid, aid = args_.aid;
  const std::string bvid = args_.bvid;
  const std::string msg = *text;
  ui::run_in_background(
      this,
      [client, live, room_id, cid, aid, bvid, msg, position_ms] {
        if (live) {
          client->send_live_danmaku(room_id, msg, kDanmakuWhite, kDanmakuFontSize);
          return;
        }
        // An empty bvid or an aid of 0 means unknown and is passed as no value rather than as an
        // id.
        client->send_danmaku(cid, msg, bvid.empty() ? std::nullopt : std::optional<std::string>(bvid),
                             aid ? std::optional<std::int64_t>(aid) : std::nullopt, position_ms,
                             kDanmakuWhite, kDanmakuFontSize, kDanmakuModeScroll);
      },
      [this, was_playing] {
        // Playback resumes before the box is shown, so it does not wait for the box to be
        // answered.
        if (was_playing) play_video();
        box(u8("弹幕发送成功！"), u8("成功"), ui::BoxKind::Information);
      },
      [this, was_playing](const ui::WorkError& e) {
        if (was_playing) play_video();
        box(u8("弹幕发送失败: ") + u8(e.message), u8("错误"), ui::BoxKind::Error);
      });
}

// ---- reading aloud ------------------------------------------------------------

void MainPlayerWindow::toggle_danmaku_reading() {
  // Checked before any flag changes, so without speech both the state and the saved setting stay
  // as they were.
  if (!tolk_available()) {
    log_debug("player: no speech; danmaku reading not switched");
    return;
  }
  try {
    if (args_.is_live) {
      live_danmaku_reading_enabled_ = !live_danmaku_reading_enabled_;
      if (live_danmaku_reading_enabled_) {
        speak("直播弹幕朗读已开启", true);
        // The connection is made on the first switch-on if there is none yet. Switching off does
        // not drop it: messages still arrive for the live list and are merely no longer read out.
        if (!live_danmaku_client_ && args_.room_id && args_.client) start_live_connection(false);
      } else {
        speak("直播弹幕朗读已关闭", true);
      }
      // The save call receives only the on/off value, not whether it came from a live room or a
      // video.
      if (!save_danmaku_reading_config(live_danmaku_reading_enabled_))
        log_debug("player: danmaku reading flag not saved");
      return;
    }
    // Leaves before the flag flips, so reading is never marked as on for a video that has no
    // reader.
    if (!reader_) {
      speak("弹幕朗读器未初始化，无法开启朗读", true);
      return;
    }
    danmaku_reading_enabled_ = !danmaku_reading_enabled_;
    if (core_) core_->set_reading_enabled(danmaku_reading_enabled_);
    if (danmaku_reading_enabled_) {
      MediaPlayer* player = vlc_player();
      // The reader starts from the current position in seconds: 90500 ms gives 90.5. A negative
      // time from the player is raised to 0.
      double now = player ? static_cast<double>(std::max<std::int64_t>(0, player->get_time())) / 1000.0 : 0;
      reader_->start_reading(now);
      speak("弹幕朗读已开启", true);
    } else {
      reader_->stop_reading();
      speak("弹幕朗读已关闭", true);
    }
    if (!save_danmaku_reading_config(danmaku_reading_enabled_))
      log_debug("player: danmaku reading flag not saved");
  } catch (const std::exception& e) {
    log_debug(std::string("player: danmaku reading toggle: ") + e.what());
  }
}

// ---- the live connection --------------------------------------------------------

void MainPlayerWindow::start_live_connection(bool at_construction) {
  auto client = args_.client;
  // live_connecting_ covers the gap in which the worker runs and the client pointer is still null;
  // without it, toggling off and on again would start a second connection. Both completion
  // handlers clear it, so a later toggle can try again after a failure.
  if (!client || !args_.room_id || live_connecting_ || live_danmaku_client_) return;
  live_connecting_ = true;
  const std::int64_t given = args_.room_id;
  // A short room id fails the danmaku server look-up, so the real id is
  // asked for first, on the toggle as at construction.
  ui::run_in_background(
      this,
      [client, given] {
        LiveSetup setup;
        // The given id is the fallback: a failed look-up, or a reply without a positive room_id,
        // leaves it in place.
        setup.room_id = given;
        try {
          Json info = client->get_live_room_info(given);
          std::int64_t real = id_of(info, "room_id");
          if (real > 0) setup.room_id = real;
        } catch (const std::exception& e) {
          log_debug(std::string("live room information unavailable, using the given id: ") + e.what());
        }
        // Not caught here, unlike the room look-up: without this reply there is nothing to connect
        // with, so an exception ends the work in the error handler.
        Json danmu = client->get_live_danmu_info(setup.room_id);
        setup.token = live_text_of(live_member_of(danmu, "token"));
        const Json& hosts = live_member_of(danmu, "host_list");
        if (hosts.is_array()) setup.host_list = hosts;
        setup.uid = id_of(danmu, "uid");
        return setup;
      },
      [this](LiveSetup setup) {
        live_connecting_ = false;
        // The window may have begun closing while the worker ran. stop_live_connection would then
        // have found no client to stop, so none may be created now.
        if (closing_ || live_danmaku_client_) return;
        auto config = args_.live_network_config ? args_.live_network_config
                                                : args_.client->network_config();
        auto made = std::make_unique<live::LiveDanmakuClientSync>(setup.room_id, setup.uid, config);
        // The callbacks are set before connect() so that no early event is missed. They capture
        // the window, which is why stop_live_connection halts the pump before it gives the client
        // away.
        made->on_message([this](const live::LiveDanmakuMessage& m) { on_live_message(m); });
        made->on_connect([] { log_info("直播弹幕服务器连接成功"); });
        made->on_disconnect([] { log_info("直播弹幕服务器断开连接"); });
        live_danmaku_client_ = std::move(made);
        if (setup.host_list.empty()) {
          log_info("live danmaku: no server list; not connected");
          return;
        }
        live_danmaku_client_->set_danmu_info(setup.token, setup.host_list);
        live_danmaku_client_->connect();
        // The pump interval is 100 ms; it starts only once there is a connection to drain.
        live_danmaku_timer_.Start(100);
      },
      [this, at_construction](const ui::WorkError& e) {
        live_connecting_ = false;
        if (at_construction) log_warning("live danmaku unavailable: " + e.message);
        else log_warning("连接直播弹幕服务器失败: " + e.message);
      });
}

// Moving the client into the thread's lambda empties the member before this returns, so a second
// call finds nothing to do and returns early.
void MainPlayerWindow::stop_live_connection() {
  live_danmaku_timer_.Stop();
  if (!live_danmaku_client_) return;
  // The close handshake may take up to 5 s: it ends on a worker, which owns
  // the client from here. Its message callbacks run only from this window's
  // pump, which has stopped, so none reaches the window again.
  std::thread([client = std::move(live_danmaku_client_)] {
    // An exception that left a detached thread would terminate the program, so it is logged here
    // instead.
    try {
      client->disconnect();
    } catch (const std::exception& e) {
      log_debug(std::string("live danmaku disconnect: ") + e.what());
    }
  }).detach();
}

// Each message is handed over together with the list, the reading flag and the state of speech;
// text comes back only when something is to be read. It is spoken without interrupting, so it does
// not cut off the answers to keys.
void MainPlayerWindow::on_live_message(const live::LiveDanmakuMessage& message) {
  try {
    std::optional<std::string> speech = take_live_message(
        message, live_danmaku_list_, live_danmaku_reading_enabled_, tolk_available());
    if (speech) speak(*speech, false);
  } catch (const std::exception& e) {
    log_debug(std::string("live message not handled: ") + e.what());
  }
}

void MainPlayerWindow::on_show_live_danmaku_list() {
  if (live_list_window_) {
    live_list_window_->Raise();
    live_list_window_->list()->SetFocus();
    return;
  }
  // The list window works on this window's own list through a pointer, so it must not outlive the
  // player. Its closing callback clears the member, and the next call then builds a new window.
  live_list_window_ = new LiveDanmakuListWindow(&live_danmaku_list_, [this] { live_list_window_ = nullptr; });
  live_list_window_->Show();
  live_list_window_->Raise();
  live_list_window_->list()->SetFocus();
}

// ---- the danmaku list ------------------------------------------------------------

void MainPlayerWindow::on_show_danmaku_list() {
  try {
    if (danmaku_list_window_) {
      danmaku_list_window_->Raise();
      danmaku_list_window_->list()->SetFocus();
      return;
    }
    if (!reader_) return;
    // The list window takes over a copy of the reader's list, so it shows the messages as they
    // were when it was opened.
    std::vector<Danmaku> list = reader_->danmaku_list();
    if (list.empty()) return;
    danmaku_list_window_ = new DanmakuListWindow(
        std::move(list), [this](double seconds) { return jump_from_danmaku_list(seconds); },
        [this] { danmaku_list_window_ = nullptr; });
    danmaku_list_window_->Show();
    danmaku_list_window_->Raise();
    danmaku_list_window_->list()->SetFocus();
  } catch (const std::exception& e) {
    log_warning(std::string("player: danmaku list: ") + e.what());
  }
}

// Runs when a row of the list window is chosen. It returns false when there is no player or core,
// when the window is closing, or when the seek throws.
bool MainPlayerWindow::jump_from_danmaku_list(double seconds) {
  MediaPlayer* player = vlc_player();
  if (!player || !core_ || closing_) return false;
  try {
    const std::int64_t target = jump_target_ms(seconds, player->get_length());
    // Both players, the reader and the room's seek notice in one step.
    core_->seek_to(target);
    speak("已跳转到: " + danmaku_time_text(seconds), true);
    play_video();
    return true;
  } catch (const std::exception& e) {
    box(u8("跳转失败: ") + u8(e.what()), u8("错误"), ui::BoxKind::Error);
    return false;
  }
}

void MainPlayerWindow::close_danmaku_windows() {
  // Close(true) cannot be vetoed. It may run the callback that clears the member, so the pointer
  // is held in a local first. Both windows' callbacks capture this player and must not be left
  // behind it.
  if (auto* w = danmaku_list_window_) w->Close(true);
  danmaku_list_window_ = nullptr;
  if (auto* w = live_list_window_) w->Close(true);
  live_list_window_ = nullptr;
}

// ---- the AI summary -----------------------------------------------------------------

void MainPlayerWindow::jump_from_summary(std::int64_t seconds) {
  MediaPlayer* player = vlc_player();
  if (!player || closing_) return;
  const std::int64_t target = jump_target_ms(static_cast<double>(seconds), player->get_length());
  // Sets the players directly instead of using core_->seek_to, which would also notify the room.
  // The audio player and the reader must therefore be moved by hand, or they would stay at the old
  // position. Players take milliseconds and the reader seconds: a target of 125000 reaches it as
  // 125.0.
  player->set_time(target);
  if (MediaPlayer* audio = audio_vlc_player()) audio->set_time(target);
  if (reader_) reader_->seek_to_time(static_cast<double>(target) / 1000.0);
}

namespace {
struct SummaryAnswer {
  // Tells a missing uploader id apart from a failed request, which goes to the error handler
  // instead; reply stays null in that case.
  bool no_uploader = false;
  Json reply;
};
}  // namespace

void MainPlayerWindow::on_show_ai_summary() {
  auto client = args_.client;
  if (!client) {
    box(u8("未找到API客户端"), u8("错误"), ui::BoxKind::Error);
    return;
  }
  // The query needs both.
  if (args_.bvid.empty() || !args_.cid) {
    box(u8("缺少必要的视频信息"), u8("错误"), ui::BoxKind::Error);
    return;
  }
  try {
    const std::string bvid = args_.bvid;
    const std::int64_t cid = args_.cid, known_mid = args_.up_mid;
    ui::run_in_background(
        this,
        [client, bvid, cid, known_mid] {
          SummaryAnswer answer;
          std::int64_t mid = known_mid;
          // The uploader id is looked up only when the caller gave none (0), which saves a request
          // otherwise.
          if (!mid) mid = id_of(live_member_of(client->get_video_info(bvid), "owner"), "mid");
          if (!mid) {
            answer.no_uploader = true;
            return answer;
          }
          answer.reply = client->get_ai_conclusion(bvid, cid, mid);
          return answer;
        },
        [this](SummaryAnswer answer) {
          if (answer.no_uploader) {
            box(u8("无法获取UP主信息"), u8("错误"), ui::BoxKind::Error);
            return;
          }
          AiSummaryOutcome outcome = decide_ai_summary(answer.reply);
          // An Info outcome carries only a message to show; the data is parsed for the dialog only
          // past this point.
          if (outcome.kind == AiSummaryOutcome::Kind::Info) {
            box(u8(outcome.text), u8("提示"), ui::BoxKind::Information);
            return;
          }
          AiSummaryView view = ai_summary_view(service::AiConclusionData(live_member_of(answer.reply, "data")));
          // The row callback holds its own copy of the poster and queues the jump through it, so
          // the jump runs only if the window is still alive by then.
          ui::WindowPost post = post_;
          AiSummaryDialog dialog(this, args_.title, std::move(view), [this, post](std::int64_t s) {
            post([this, s] { jump_from_summary(s); });
          });
          dialog.Raise();
          dialog.ShowModal();
        },
        [this](const ui::WorkError& e) {
          box(u8("获取AI总结失败: ") + u8(e.message), u8("错误"), ui::BoxKind::Error);
        });
  } catch (const std::exception& e) {
    box(u8("显示AI总结失败: ") + u8(e.what()), u8("错误"), ui::BoxKind::Error);
  }
}

}  // namespace vorlent::playback
