#pragma once
// Actions on a row of the main list, its context menu, private messages.
#include <wx/event.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/ports/emote_port.h"
#include "app/shell/ports/message_poll_port.h"
#include "app/shell/shell.h"
#include "social/message_rules.h"

class wxTimer;
class wxWindow;

namespace vorlent::app {

class SocialFeature : public EmotePort, public MessagePollPort {
 public:
  explicit SocialFeature(Shell& shell);
  void on_like_video(int idx);
  void on_coin_video(int idx);
  void on_favorite_video(int idx);
  void on_triple_support_video(int idx);
  void on_list_right_click2(int idx);
  void on_unfavorite_video_with_refresh(int idx);
  void start_msg_poll_timer() override;
  void stop_msg_poll_timer() override;
  void on_show_messages();

  ~SocialFeature() override;
  // Entry points of the comment, profile and message windows (modal).
  void show_comments_dialog(std::int64_t aid, const std::string& title);
  // `profile` is a ProfileInfo record: the AccountInfo, or one built from a
  // user card.
  void show_user_info_dialog(const service::Json& profile, bool show_follow_button = false,
                             bool is_self = false);
  // "用户信息" of the account menu: the logged-in user's own sheet.
  void show_own_user_info();
  std::optional<PickedEmote> pick_emote(wxWindow* parent) override;
  // One unread check (the 30 s timer's tick).
  void on_msg_poll_timer();
  void _show_notification(const std::string& title, const std::string& message);
  void _play_recv_msg_sound();
  // Seams of the check: the notice and the sound (tests record them).
  std::function<void(const std::string& title, const std::string& message)> notify;
  std::function<void(const std::string& name)> play;
  bool msg_poll_running() const;
  std::int64_t msg_last_session_ts() const { return msg_last_session_ts_->value(); }

 private:
  [[maybe_unused]] Shell& shell_;
  std::unique_ptr<wxTimer> msg_poll_timer_;
  // Read and raised by the check's workers, which may overlap.
  std::shared_ptr<social::SessionMark> msg_last_session_ts_ = std::make_shared<social::SessionMark>();
};

}  // namespace vorlent::app
