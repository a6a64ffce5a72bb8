#pragma once
// The saved accounts: add one by QR code, switch to one, remove one. Works on
// the main window's own client and cookie manager, so each change takes
// effect there at once.
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>

#include "accounts/cookie_manager.h"
#include "accounts/login_state.h"
#include "accounts/ui/login_dialog_support.h"
#include "service/bili_api.h"
#include "settings/player_config_manager.h"

class wxDataViewListCtrl;
class wxButton;

namespace vorlent::accounts {

// What the dialog reaches of the main window.
struct AccountManagerHooks {
  settings::PlayerConfigManager* settings = nullptr;
  // Title and account menu follow a login state the dialog just learnt.
  std::function<void(const LoginAnswer&)> login_changed;
  std::function<void()> _load_home_first;
  LoginDialogEnv env;
};

class AccountManagerDialog : public wxDialog {
 public:
  AccountManagerDialog(wxWindow* parent, CookieManager* cookie_manager,
                       std::shared_ptr<service::BiliClient> client, AccountManagerHooks hooks);

  void load_accounts();
  void on_add_account();
  void on_switch_account();
  void on_logout_account();
  void on_close();

  // For tests.
  wxDataViewListCtrl* account_list() const { return list_; }
  int row_count() const;
  std::string cell(int row, int col) const;
  // Refills finished (each refill asks the login state on a worker).
  int loads_done() const { return loads_done_; }

 private:
  struct Row {
    std::string user_id, uname;
    bool current = false;
  };
  std::optional<Row> selected_row() const;

  CookieManager* cookie_manager_;
  std::shared_ptr<service::BiliClient> client_;
  AccountManagerHooks hooks_;
  wxDataViewListCtrl* list_ = nullptr;
  int loads_done_ = 0;
  std::uint64_t load_generation_ = 0;
};

}  // namespace vorlent::accounts
