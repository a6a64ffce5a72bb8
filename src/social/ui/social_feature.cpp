/*
 * Connects the shell with the windows for messages, comments and profiles, and checks for new
 * private messages on a timer. Requests run on workers; their callbacks open modal windows or show
 * a box. Each timer tick starts one check, which returns at most one notice, and the callback
 * turns that into a notification and a sound. Checks may overlap, so they share one time mark that
 * decides whether a session is new. The constructor also registers what the Delete key does in a
 * favourites folder, and its callback holds this object's address.
 */
#include "social/ui/social_feature.h"

#include <wx/timer.h>

#include "common/log.h"
#include "service/bili_api.h"
#include "social/ui/comments_dialog.h"
#include "social/ui/emote_input.h"
#include "social/ui/message_sessions_dialog.h"
#include "social/ui/user_info_dialog.h"
#include "ui/background.h"
#include "social/ui/detail_dialogs.h"

namespace vorlent::app {

SocialFeature::SocialFeature(Shell& shell)
    : shell_(shell), detail_dialogs_(std::make_shared<DetailDialogs>(*this, shell)) {
  // Delete in a folder's videos removes the video from favourites.
  ModeEntry folder_videos;
  // Returns true as soon as the removal has been started or declined; the result arrives later
  // through the removal's own callbacks.
  folder_videos.on_delete = [this](int idx) {
    on_unfavorite_video_with_refresh(idx);
    return true;
  };
  shell_.modes.add(modes::kFavoriteVideos, std::move(folder_videos));
}

// May be called again at any time: there is one timer object, and a running one keeps its current
// interval.
void SocialFeature::start_msg_poll_timer() {
  if (!msg_poll_timer_) {
    // Created on first use. The handler is bound in this block and nowhere else, because a second
    // binding would run the check twice per tick.
    msg_poll_timer_ = std::make_unique<wxTimer>();
    msg_poll_timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_msg_poll_timer(); });
  }
  // The interval is in milliseconds, so the first check comes 30 seconds after the start and not
  // at once.
  if (!msg_poll_timer_->IsRunning()) msg_poll_timer_->Start(30000);
  log_info("私信轮询定时器已启动");
}

// Keeps the timer object and its handler for a later start. A check that is already on a worker is
// not stopped by this.
void SocialFeature::stop_msg_poll_timer() {
  if (msg_poll_timer_ && msg_poll_timer_->IsRunning()) {
    msg_poll_timer_->Stop();
    log_info("私信轮询定时器已停止");
  }
}

void SocialFeature::on_show_messages() {
  auto client = shell_.client;
  // The login check runs on a worker; the inbox opens when it answers.
  ui::run_in_background(
      shell_.frame, [client] { return client->get_user_info(); },
      [this](service::Json info) {
        const auto& login = service::member(info, "isLogin");
        // The type is tested before the value is read, so a missing or oddly typed field counts as
        // logged out instead of raising an error.
        if (!(login.is_boolean() && login.get<bool>())) {
          shell_.show_info(u8("请先登录"), u8("提示"));
          return;
        }
        std::int64_t mid = service::int_at(info, "mid");
        if (mid == 0) {
          shell_.show_error(u8("无法获取用户ID"), u8("错误"));
          return;
        }
        std::string name = service::text_at(info, "uname");
        if (name.empty()) name = "用户" + std::to_string(mid);
        MessageSessionsDialog dlg(shell_.frame, shell_, mid, name);
        dlg.ShowModal();
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取用户信息失败: ") + u8(e.message), u8("错误"));
      },
      shell_.gate);
}

// Defined here because the header only declares wxTimer; its unique_ptr can be destroyed only
// where the full type is known.
SocialFeature::~SocialFeature() = default;

// The window lives on the stack, so the call returns after the user has closed it.
void SocialFeature::show_comments_dialog(std::int64_t aid, const std::string& title) {
  CommentsDialog dlg(shell_.frame, shell_, aid, title);
  dlg.ShowModal();
}

void SocialFeature::show_user_info_dialog(const service::Json& profile, bool show_follow_button,
                                          bool is_self) {
  UserInfoDialog dlg(shell_.frame, shell_, profile, show_follow_button, is_self);
  dlg.ShowModal();
}

// The flags leave out the follow and message buttons and add the daily sign-in, which makes sense
// for one's own account only.
void SocialFeature::show_own_user_info() {
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame, [client] { return client->get_user_info(); },
      [this](service::Json info) { show_user_info_dialog(info, false, true); },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取用户信息失败: ") + u8(e.message), u8("错误"));
      },
      shell_.gate);
}

std::optional<PickedEmote> SocialFeature::pick_emote(wxWindow* parent) {
  // The player's danmaku input: a failed panel leaves the list empty.
  return pick_emote_over(parent ? parent : shell_.frame, shell_, EmoteLoadFailure::Quiet);
}

bool SocialFeature::msg_poll_running() const { return msg_poll_timer_ && msg_poll_timer_->IsRunning(); }

void SocialFeature::_show_notification(const std::string& title, const std::string& message) {
  if (notify)
    notify(title, message);
  else
    shell_._show_notification(title, message);
}

void SocialFeature::_play_recv_msg_sound() {
  if (play)
    play("RecvMsg.wav");
  else
    shell_.play_sound("RecvMsg.wav", "播放接收私信提示音失败: ");
}

namespace {

// What one check found worth a notice.
struct NewMessage {
  std::string title;
  std::string preview;
};

}  // namespace

// Each early return below saves the requests after it, so a quiet tick costs two at most. The
// worker holds copies of the client and of the shared mark, and does not use this object.
void SocialFeature::on_msg_poll_timer() {
  if (shell_.closing()) return;
  auto client = shell_.client;
  auto mark = msg_last_session_ts_;
  // The login query runs on the check's worker too.
  ui::run_in_background(
      shell_.frame,
      [client, mark]() -> std::optional<NewMessage> {
        service::Json info;
        try {
          info = client->get_user_info();
        } catch (const std::exception&) {
          // A failed login query is treated as logged out and leaves no log entry. Errors from the
          // unread and session queries go to the error callback, which logs them.
          return std::nullopt;
        }
        const auto& login = service::member(info, "isLogin");
        if (!(login.is_boolean() && login.get<bool>())) return std::nullopt;
        std::int64_t own = service::int_at(info, "mid");
        service::Json unread = client->get_private_unread_count();
        // The two counts are added: 0 and 0 end the check, 2 and 1 let it go on to the session
        // list.
        if (service::int_at(unread, "follow_unread") + service::int_at(unread, "unfollow_unread") <= 0)
          return std::nullopt;
        service::Json sessions = client->get_message_sessions();
        const auto& list = service::member(sessions, "session_list");
        if (!list.is_array() || list.empty()) return std::nullopt;
        // Looks at the first session alone, which relies on the service listing the latest one
        // first.
        const auto& newest = list[0];
        // Comes before the sender test, so a message the user sent also moves the mark and is not
        // looked at again on the next tick.
        if (!mark->raise(service::int_at(newest, "session_ts"))) return std::nullopt;
        const auto& last = service::member(newest, "last_msg");
        if (service::int_at(last, "sender_uid") == own) return std::nullopt;
        std::int64_t talker = service::int_at(newest, "talker_id");
        // Stays an empty object when the card request fails. The notice still goes out, since a
        // missing sender name is no reason to lose it.
        service::Json cards = service::Json::object();
        try {
          cards = social::card_mapping(client->get_user_cards({talker}));
        } catch (const std::exception& e) {
          log_warning(std::string("私信发送者名片获取失败: ") + e.what());
        }
        return NewMessage{"私信 - " + social::partner_name(cards, talker), social::notice_preview(last)};
      },
      [this](std::optional<NewMessage> found) {
        // The usual outcome of a tick: nothing new, so neither notice nor sound.
        if (!found) return;
        _show_notification(found->title, found->preview);
        _play_recv_msg_sound();
      },
      [](const ui::WorkError& e) { log_error("私信轮询失败: " + e.message); }, shell_.gate);
}

}  // namespace vorlent::app
