#pragma once
// Keeping the main window's login across runs: restore the saved login of
// the last account at start, save the session's cookies after a login and
// at close. The login state is never stored; it is what the service answers
// for the client's cookies.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accounts/cookie_manager.h"
#include "settings/player_config_manager.h"
#include "service/bili_api.h"

namespace vorlent::accounts {

struct LoginAnswer {
  enum class State { LoggedIn, NotLoggedIn, Failed };
  State state = State::Failed;
  std::string user_id;  // decimal mid, when logged in
  std::string uname;    // "未知用户" when the service sends none
  // NotLoggedIn told by the client's error rather than by the reply.
  bool by_error = false;
  // The reply named an account (non-empty uname) though isLogin was false:
  // the account menu counts that as logged in.
  bool names_account = false;
};

// Asks get_user_info and classifies the answer: the client's "账号未登录"
// error and isLogin false are NotLoggedIn; every other failure is Failed.
LoginAnswer query_login(service::BiliClient& client);

// The same, waited for no longer than `bound`: an answer that is late (the
// client's retries against a lost network) counts as Failed, and the query
// ends alone on its thread, its answer dropped.
LoginAnswer query_login_within(std::shared_ptr<service::BiliClient> client,
                               std::chrono::milliseconds bound);

struct LoginStateEffects {
  std::function<void(const std::string&)> show_status;
  std::function<void()> queue_title_update;
};

// Works on copies of the stores it is given (the same files and sealer):
// a keeper on a worker may outlive the window that made it. The client is
// not copied: whoever runs the keeper holds it for the keeper's life.
class LoginKeeper {
 public:
  LoginKeeper(service::BiliClient& client, CookieManager* cookie_manager,
              settings::PlayerConfigManager& settings, LoginStateEffects effects);

  // The login state the restore asked for, when it asked (nothing was
  // saved: it did not).
  std::optional<LoginAnswer> _load_saved_cookies();
  bool _load_account_by_id(const std::string& user_id, const std::string& uname);
  // The login state the save asked for, when it asked.
  std::optional<LoginAnswer> _save_current_cookies();
  // The save's second half: the cookie map taken before the login state was
  // asked, stored as the answer says.
  void save_taken_cookies(const service::StringMap& cookies, const LoginAnswer& answer);

 private:
  LoginAnswer query();
  std::optional<LoginAnswer> last_answer_;
  service::BiliClient& client_;
  std::optional<CookieManager> cookies_;
  settings::PlayerConfigManager settings_;
  LoginStateEffects effects_;
};

}  // namespace vorlent::accounts
