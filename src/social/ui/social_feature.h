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
class wxMenu;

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


  // ---- the main list's context menu (context_menu.cpp) ------------------------
  // Runs the entry `command` of the menu built for row `idx`; `row` is the
  // row as it was when the menu was built. False for an unknown command.
  bool run_menu_command(const std::string& command, int idx, const service::Json& row);
  // The menu while it is shown (tests drive it by keys), else nullptr.
  wxMenu* open_menu() const { return open_menu_; }
  void do_view_info(int idx);
  void do_unfollow(int idx);
  void do_follow(int idx);
  void do_back();
  void copy_live_url(const service::Json& room_id);
  void open_live_browser(const service::Json& room_id);
  void view_live_info(const service::Json& room_id, const std::string& uname);
  void do_follow_streamer(std::int64_t uid, const std::string& uname);

  // ---- actions on a row (row_actions.cpp) ---------------------------------------
  void on_unlike_video(int idx);
  void on_like_dynamic(int idx);
  void on_unlike_dynamic(int idx);
  void on_repost_dynamic(int idx);
  void on_unfavorite_video(int idx);

  // ---- links and detail openers (row_links.cpp) ---------------------------------
  void on_copy_url(int idx);
  void on_open_in_browser(int idx);
  void on_view_info(int idx);
  void show_video_info_dialog(const service::Json& info);
  void on_view_comments(int idx);
  void _show_live_room_info(std::int64_t room_id, const std::string& uname = "");
  void on_view_author(int idx);

  // ---- the author card (author_card.cpp) ----------------------------------------
  void on_show_author_info(int idx);
  void _show_author_info_dialog(std::int64_t mid);
  void show_user_detail_dialog(std::int64_t mid);
  // Shows a built profile in the user-profile dialog, modally (or hands it to
  // `open_profile` when a test set it).
  void open_user_info_dialog(const service::Json& profile, bool show_follow_button);
  // The last profile built for the dialog (tests read it), and a stand-in
  // for the modal sheet (tests that only check the profile).
  service::Json last_profile;
  std::function<void(const service::Json& profile, bool show_follow_button)> open_profile;

  // Opens a page in the browser (the playback's launcher when there is one).
  void open_url(const std::string& url);
  // The dialogs the list sources borrow (see ports/detail_dialogs_port.h).
  class DetailDialogs;
  DetailDialogs& detail_dialogs() { return *detail_dialogs_; }

 private:
  Shell& shell_;
  std::unique_ptr<wxTimer> msg_poll_timer_;
  // Read and raised by the check's workers, which may overlap.
  std::shared_ptr<social::SessionMark> msg_last_session_ts_ = std::make_shared<social::SessionMark>();
  // After a box or a dialog the keyboard goes back to the list row.
  void refocus_list();
  // The row at `idx`, nullptr outside the list.
  const ResultItem* row_at(int idx) const;
  // The removal of a video from the favourites, shared by the menu entry
  // and the Delete key.
  void unfavorite(int idx, bool asked_by_delete_key);
  wxMenu* open_menu_ = nullptr;
  std::shared_ptr<DetailDialogs> detail_dialogs_;
};

}  // namespace vorlent::app
