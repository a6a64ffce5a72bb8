#pragma once
// The account menu and the keeping of the login across runs.
#include <wx/menu.h>

#include <memory>
#include <string>

#include "accounts/login_state.h"
#include "app/shell/shell.h"

namespace vorlent::app {

class AccountsFeature {
 public:
  explicit AccountsFeature(Shell& shell);

  // Binds the account menu's commands on the frame once; the menu itself is
  // rebuilt by _update_login_menu_status.
  void bind_menu_commands();
  void _update_login_menu_status();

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
