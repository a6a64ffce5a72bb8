/*
 * Asks the service who the client's cookies belong to, and restores or saves logins according to
 * the answer. Restoring puts saved cookies into the client first and then runs the query, whose
 * result stays in last_answer_ for the caller. Saving goes the other way: the cookie map is taken
 * first, the query follows, and the answer decides where the map is written. A Failed answer
 * neither clears nor writes a cookie file, so a lost network does not cost the user a saved login.
 */
#include "accounts/login_state.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/log.h"

namespace vorlent::accounts {

LoginAnswer query_login(service::BiliClient& client) {
  LoginAnswer a;
  try {
    service::Json info = client.get_user_info();
    const service::Json& is_login = service::member(info, "isLogin");
    // A boolean is taken as it is; anything else goes through as_int, so a number 1 also counts as
    // logged in.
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
    // The error is recognised by its exact text. Any other wording becomes Failed, and then a
    // legacy file is kept instead of cleared.
    a.by_error = std::string(e.what()) == "账号未登录";
    a.state = a.by_error ? LoginAnswer::State::NotLoggedIn : LoginAnswer::State::Failed;
  } catch (const std::exception&) {
    a.state = LoginAnswer::State::Failed;
  }
  return a;
}

LoginAnswer query_login_within(std::shared_ptr<service::BiliClient> client,
                               std::chrono::milliseconds bound) {
  // The waiter and the detached thread both own this block, so a thread that finishes after the
  // wait has ended still writes to live memory.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<LoginAnswer> answer;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([client = std::move(client), shared] {
      LoginAnswer a = query_login(*client);
      {
        std::lock_guard lock(shared->mu);
        shared->answer = a;
      }
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    log_warning(std::string("the login state could not be asked: ") + e.what());
    return {};
  }
  std::unique_lock lock(shared->mu);
  // The predicate also covers an answer stored before the wait began, when the notification has
  // already passed.
  if (shared->cv.wait_for(lock, bound, [&] { return shared->answer.has_value(); })) return *shared->answer;
  log_warning("the login state was not told within " + std::to_string(bound.count()) + " ms");
  return {};
}

LoginKeeper::LoginKeeper(service::BiliClient& client, CookieManager* cookie_manager,
                         settings::PlayerConfigManager& settings, LoginStateEffects effects)
    : client_(client), settings_(settings), effects_(std::move(effects)) {
  if (cookie_manager) cookies_.emplace(*cookie_manager);
}

LoginAnswer LoginKeeper::query() {
  last_answer_ = query_login(client_);
  return *last_answer_;
}

// The legacy file is read only when there are no per-account files. A single saved account is
// tried directly; with several, the one named in the settings is tried, or the first in the list
// if the settings name none or one that is no longer saved. If the chosen account fails, the
// others are not tried.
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

// The full answer reaches _load_saved_cookies through last_answer_, which query() sets; the bool
// tells only whether the login holds. The settings name this account as current only after the
// service has confirmed a login.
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
    // The map is taken before the query, so cookies the reply may bring do not alter what is
    // saved.
    auto map = client_.get_cookies_dict();
    if (map.empty()) return std::nullopt;
    asked = query_login(client_);
    save_taken_cookies(map, *asked);
  } catch (const std::exception& e) {
    log_warning(std::string("saving the login failed: ") + e.what());
  }
  return asked;
}

void LoginKeeper::save_taken_cookies(const service::StringMap& map, const LoginAnswer& a) {
  if (!cookies_ || map.empty()) return;
  try {
    if (a.state == LoginAnswer::State::LoggedIn) {
      if (cookies_->legacy_file_exists()) cookies_->migrate_old_cookies(a.user_id, a.uname);
      // The current account is set only when its file was written, so a failed save does not
      // change the settings.
      if (cookies_->save_cookies_with_userinfo(map, a.user_id, a.uname))
        settings_.set_current_account(a.user_id);
    } else if (a.state == LoginAnswer::State::NotLoggedIn && !a.by_error) {
      // The reply itself said isLogin false, so the map is stored without a user id or nickname.
      cookies_->save_cookies(map);
    }
    // The client's "账号未登录" error (cookies without a login) and a
    // failed query save nothing: the saved file stays as it was.
  } catch (const std::exception& e) {
    log_warning(std::string("saving the login failed: ") + e.what());
  }
}

}  // namespace vorlent::accounts
