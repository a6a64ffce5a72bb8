#pragma once
// The account menu and the keeping of the login across runs.
#include <wx/menu.h>

#include <functional>
#include <memory>
#include <string>

#include "accounts/login_state.h"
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
  // The private-message poll runs while somebody is logged in.
  std::function<void()> start_msg_poll_timer;
  std::function<void()> stop_msg_poll_timer;
  // Whether a watch-together room is joined: the join entry's label.
  std::function<bool()> sync_joined;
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
  void _save_current_cookies();

  void on_account_manager();
  void on_show_user_info();
  void on_qr_login();
  void on_pwd_login();
  void on_sms_login();
  void on_logout();

  wxMenuItem* sync_join_item = nullptr;
  wxMenuItem* sync_members_item = nullptr;
  wxMenuItem* sync_messages_item = nullptr;

 private:
  accounts::LoginKeeper keeper();
  Shell& shell_;
};

}  // namespace vorlent::app
