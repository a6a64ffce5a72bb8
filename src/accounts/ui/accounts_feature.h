#pragma once
// The account menu and the keeping of the login across runs.
#include <wx/menu.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "accounts/login_state.h"
#include "accounts/ui/login_dialog_support.h"
#include "app/shell/shell.h"

namespace vorlent::app {

// What the account menu reaches of other features; the main window fills it.
struct AccountMenuCommands {
  std::function<void()> on_show_followings;
  std::function<void()> on_show_followers;
  std::function<void()> on_show_messages;
  std::function<void()> on_sync_join;
  std::function<void()> on_sync_members;
  std::function<void()> on_sync_messages;
  // "用户信息" once the login check passed: the own profile sheet.
  std::function<void(const service::Json& account)> on_show_user_info;
  // The private-message poll runs while somebody is logged in; used when no
  // feature provides the MessagePollPort.
  std::function<void()> start_msg_poll_timer;
  std::function<void()> stop_msg_poll_timer;
  // Whether a watch-together room is joined (the join entry then reads
  // "退出房间").
  std::function<bool()> sync_enabled;
  // The client that replaces the old one at logout (the main window's own
  // way of making one).
  std::function<std::shared_ptr<service::BiliClient>()> make_client;
};

class AccountsFeature {
 public:
  // "退出程序": an id of ours, since GTK gives the stock exit id Ctrl+Q; the
  // main window binds it.
  static constexpr int kExitProgramId = wxID_HIGHEST + 99;

  explicit AccountsFeature(Shell& shell);
  AccountMenuCommands commands;

  // Binds the account menu's commands on the frame once; the menu itself is
  // rebuilt by _update_login_menu_status.
  void bind_menu_commands();
  // Rebuilds the account menu for the login state the shell holds.
  void _update_login_menu_status();
  // The start-up sequence: the saved login restored and the login state asked
  // once, on a worker; then title and menu follow it.
  void restore_login_at_start();

  void _load_saved_cookies();
  bool _load_account_by_id(const std::string& user_id, const std::string& uname);
  // The close's save: takes the client's cookies and returns at once; the
  // login state is asked within kCloseCheckBound and the cookies stored on a
  // thread that the end of the process waits for (common/before_exit.h).
  void _save_current_cookies();
  static constexpr std::chrono::milliseconds kCloseCheckBound{800};
  static constexpr std::chrono::milliseconds kCloseSaveBound{1500};

  void on_account_manager();
  void on_show_user_info();
  void on_qr_login();
  void on_pwd_login();
  void on_sms_login();
  void on_logout();

  // The post-login sequence after a login dialog returned OK (or a login
  // that succeeded after its dialog was cancelled).
  void run_post_login();
  // What the login dialogs are given: the message boxes, the captcha, and
  // the way back for a late login.
  accounts::LoginDialogEnv login_env();
  // Tests replace the captcha window (none: the real one).
  accounts::CaptchaOpener open_captcha;
  int countdown_step_ms = 1000;

  wxMenuItem* sync_join_item = nullptr;
  wxMenuItem* sync_members_item = nullptr;
  wxMenuItem* sync_messages_item = nullptr;

 private:
  accounts::LoginKeeper keeper();
  // Asks the login state, asks the re-login question, shows the dialog.
  template <class Dialog>
  void login_with();
  // Title and menu follow an answer this feature learnt.
  void take_login_answer(const accounts::LoginAnswer& a);
  Shell& shell_;
  bool menu_names_account_ = false;
};

}  // namespace vorlent::app
