#include "accounts/login_state.h"

#include "common/log.h"

namespace vorlent::accounts {

LoginAnswer query_login(service::BiliClient& client) {
  LoginAnswer a;
  try {
    service::Json info = client.get_user_info();
    const service::Json& is_login = service::member(info, "isLogin");
    if (!(is_login.is_boolean() ? is_login.get<bool>() : service::as_int(is_login) != 0)) {
      a.state = LoginAnswer::State::NotLoggedIn;
      a.names_account = !service::text_at(info, "uname").empty();
      return a;
    }
    a.state = LoginAnswer::State::LoggedIn;
    a.names_account = true;
    // mid as a 64-bit integer, never through a double.
    a.user_id = std::to_string(service::int_at(info, "mid"));
    a.uname = service::text_at(info, "uname");
    if (a.uname.empty()) a.uname = "未知用户";
  } catch (const service::BiliApiError& e) {
    a.by_error = std::string(e.what()) == "账号未登录";
    a.state = a.by_error ? LoginAnswer::State::NotLoggedIn : LoginAnswer::State::Failed;
  } catch (const std::exception&) {
    a.state = LoginAnswer::State::Failed;
  }
  return a;
}

LoginKeeper::LoginKeeper(service::BiliClient& client, CookieManager* cookie_manager,
                         settings::PlayerConfigManager& settings, LoginStateEffects effects)
    : client_(client), cookies_(cookie_manager), settings_(settings), effects_(std::move(effects)) {}

LoginAnswer LoginKeeper::query() {
  last_answer_ = query_login(client_);
  return *last_answer_;
}

std::optional<LoginAnswer> LoginKeeper::_load_saved_cookies() {
  last_answer_.reset();
  if (!cookies_) return last_answer_;
  try {
    auto accounts = cookies_->get_all_accounts();
    if (accounts.empty()) {
      auto legacy = cookies_->load_cookies();
      if (!legacy) return last_answer_;
      client_.set_cookies_from_dict(*legacy);
      LoginAnswer a = query();
      if (a.state == LoginAnswer::State::LoggedIn) {
        if (effects_.show_status) effects_.show_status("已登录: " + a.uname);
        if (effects_.queue_title_update) effects_.queue_title_update();
        cookies_->migrate_old_cookies(a.user_id, a.uname);
        settings_.set_current_account(a.user_id);
      } else if (a.state == LoginAnswer::State::NotLoggedIn) {
        cookies_->clear_cookies();
      }
      // A network or service failure keeps the file for the next start.
      return last_answer_;
    }
    if (accounts.size() == 1) {
      _load_account_by_id(accounts[0].first, accounts[0].second);
      return last_answer_;
    }
    auto current = settings_.get_current_account();
    if (current) {
      for (const auto& [id, uname] : accounts)
        if (id == *current) {
          _load_account_by_id(id, uname);
          return last_answer_;
        }
    }
    _load_account_by_id(accounts[0].first, accounts[0].second);
  } catch (const std::exception& e) {
    log_warning(std::string("restoring the saved login failed: ") + e.what());
  }
  return last_answer_;
}

bool LoginKeeper::_load_account_by_id(const std::string& user_id, const std::string& uname) {
  try {
    auto map = cookies_ ? cookies_->load_account_cookies(user_id) : std::nullopt;
    if (!map) return false;
    client_.set_cookies_from_dict(*map);
    if (query().state != LoginAnswer::State::LoggedIn) return false;
    if (effects_.show_status) effects_.show_status("已登录: " + uname);
    if (effects_.queue_title_update) effects_.queue_title_update();
    settings_.set_current_account(user_id);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<LoginAnswer> LoginKeeper::_save_current_cookies() {
  if (!cookies_) return std::nullopt;
  std::optional<LoginAnswer> asked;
  try {
    auto map = client_.get_cookies_dict();
    if (map.empty()) return std::nullopt;
    LoginAnswer a = query_login(client_);
    asked = a;
    if (a.state == LoginAnswer::State::LoggedIn) {
      if (cookies_->legacy_file_exists()) cookies_->migrate_old_cookies(a.user_id, a.uname);
      if (cookies_->save_cookies_with_userinfo(map, a.user_id, a.uname))
        settings_.set_current_account(a.user_id);
    } else if (a.state == LoginAnswer::State::NotLoggedIn && !a.by_error) {
      cookies_->save_cookies(map);
    }
    // The client's "账号未登录" error (cookies without a login) saves nothing.
  } catch (const std::exception& e) {
    log_warning(std::string("saving the login failed: ") + e.what());
  }
  return asked;
}

}  // namespace vorlent::accounts
