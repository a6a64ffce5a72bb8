/*
 * Keeps the account menu and the login in step: it builds the menu for the current login state and
 * runs login, logout, the restore at start and the save at close. Questions to the network go to a
 * worker through ui::run_in_background, and what the follow-up callbacks learn ends in
 * take_login_answer, which updates the shell and then rebuilds the menu. Menu ids are bound on the
 * frame separately from the menu's entries, so entries come and go without new bindings. Each step
 * reads shell_.client afresh, because logout puts another client in its place.
 */
#include "accounts/ui/accounts_feature.h"

#include <wx/frame.h>

#include <functional>

#include "accounts/cookie_manager.h"
#include "common/before_exit.h"
#include "common/log.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "accounts/ui/account_manager_dialog.h"
#include "accounts/ui/password_login_dialog.h"
#include "accounts/ui/qr_login_dialog.h"
#include "accounts/ui/sms_login_dialog.h"
#include "app/shell/ports/lists_port.h"
#include "app/shell/ports/message_poll_port.h"

namespace vorlent::app {

namespace {

// Fixed ids, so that a rebuilt menu reuses the bindings made once.
enum AccountMenuId {
  // Values count up from here, so kSmsLogin is wxID_HIGHEST + 111. kExitProgramId sits just below
  // at wxID_HIGHEST + 99; new entries belong at the end, where they cannot run into it.
  kAccountManager = wxID_HIGHEST + 100,
  kUserInfo,
  kFollowings,
  kFollowers,
  kMessages,
  kSyncJoin,
  kSyncMembers,
  kSyncMessages,
  kLogout,
  kQrLogin,
  kPwdLogin,
  kSmsLogin,
};

}  // namespace

AccountsFeature::AccountsFeature(Shell& shell) : shell_(shell) {}

// Builds a new keeper on each call, so it works on the client the shell holds at that moment. The
// client is dereferenced here and must exist; the cookie manager is passed as a plain pointer and
// is null when the shell has none.
accounts::LoginKeeper AccountsFeature::keeper() {
  accounts::LoginStateEffects effects;
  // The keeper may run on a worker and outlive the window: its effects go
  // through the gate, which drops them once the window closes.
  Shell* shell = &shell_;
  // The closure owns a copy of the gate but only a bare pointer to the shell, so the shell may be
  // touched only inside the posted function, never directly from the worker.
  effects.show_status = [gate = shell_.gate, shell](const std::string& text) {
    gate->post([shell, text] { shell->set_status(u8(text)); });
  };
  // The title follows the login state the caller asks for afterwards.
  effects.queue_title_update = [] {};
  return accounts::LoginKeeper(*shell_.client, shell_.cookie_manager.get(),
                               *shell_.player_config_manager, std::move(effects));
}

// Call this once, as another call would add a second set of handlers. The entries that belong to
// other features test their command at the click, not here, so `commands` may be filled after the
// binding; an empty one makes the entry do nothing, where calling it would throw
// std::bad_function_call.
void AccountsFeature::bind_menu_commands() {
  const std::pair<int, std::function<void()>> table[] = {
      {kAccountManager, [this] { on_account_manager(); }},
      {kUserInfo, [this] { on_show_user_info(); }},
      {kFollowings, [this] { if (commands.on_show_followings) commands.on_show_followings(); }},
      {kFollowers, [this] { if (commands.on_show_followers) commands.on_show_followers(); }},
      {kMessages, [this] { if (commands.on_show_messages) commands.on_show_messages(); }},
      {kSyncJoin, [this] { if (commands.on_sync_join) commands.on_sync_join(); }},
      {kSyncMembers, [this] { if (commands.on_sync_members) commands.on_sync_members(); }},
      {kSyncMessages, [this] { if (commands.on_sync_messages) commands.on_sync_messages(); }},
      {kLogout, [this] { on_logout(); }},
      {kQrLogin, [this] { on_qr_login(); }},
      {kPwdLogin, [this] { on_pwd_login(); }},
      {kSmsLogin, [this] { on_sms_login(); }},
  };
  // The table dies when this method returns, so each binding keeps its own copy of the handler.
  for (const auto& [id, handler] : table)
    shell_.frame->Bind(wxEVT_MENU, [h = handler](wxCommandEvent&) { h(); }, id);
}

// Empties the shell's menu and fills it again in place, then starts or stops the message poll to
// match. It reads the login state but does not ask for it, so the state has to be stored before
// the call.
void AccountsFeature::_update_login_menu_status() {
  wxMenu* menu = shell_.login_menu;
  if (!menu) return;
  while (menu->GetMenuItemCount() > 0) menu->Destroy(menu->FindItemByPosition(0));
  // These pointed into the items just destroyed. They stay null while the logged-out menu is
  // shown, so users of them must test for null.
  sync_join_item = sync_members_item = sync_messages_item = nullptr;

  // The menu alone also counts a reply that names an account as logged in.
  const bool logged_in = shell_.login.logged_in || menu_names_account_;
  // Saved accounts add the account manager in both states: first in the menu when logged in, below
  // the login entries otherwise.
  bool has_saved = shell_.cookie_manager && !shell_.cookie_manager->get_all_accounts().empty();

  if (logged_in) {
    if (has_saved) {
      menu->Append(kAccountManager, u8("账号管理\tCtrl+M"), u8("管理多个B站账号"));
      menu->AppendSeparator();
    }
    menu->Append(kUserInfo, u8("用户信息\tCtrl+I"), u8("查看当前登录用户信息"));
    menu->Append(kFollowings, u8("我的关注\tCtrl+F"), u8("查看关注的用户"));
    menu->Append(kFollowers, u8("我的粉丝\tCtrl+G"), u8("查看粉丝用户"));
    menu->Append(kMessages, u8("私信\tCtrl+P"), u8("查看私信消息"));
    menu->AppendSeparator();
    auto* sync = new wxMenu();
    // Read once per build, and a missing command counts as not joined. Joining or leaving later
    // does not change the label until the item is relabelled or the menu rebuilt.
    const bool joined = commands.sync_enabled && commands.sync_enabled();
    sync_join_item = sync->Append(kSyncJoin, u8(joined ? "退出房间\tCtrl+Y" : "加入房间\tCtrl+Y"),
                                  u8("加入或退出同步房间"));
    sync_members_item = sync->Append(kSyncMembers, u8("查看房间成员"), u8("查看当前房间的成员列表"));
    sync_messages_item = sync->Append(kSyncMessages, u8("消息"), u8("查看和发送房间消息"));
    // From here the menu owns the submenu, and destroying this entry at the next rebuild deletes
    // it along with its items.
    menu->AppendSubMenu(sync, u8("一起看/听"));
    menu->AppendSeparator();
    menu->Append(kLogout, u8("退出登录"), u8("清除保存的登录信息"));
    menu->AppendSeparator();
  } else {
    menu->Append(kQrLogin, u8("扫码登录\tCtrl+Q"), u8("使用手机扫码登录"));
    menu->Append(kPwdLogin, u8("密码登录"), u8("使用账号密码登录"));
    menu->Append(kSmsLogin, u8("短信登录"), u8("使用手机短信验证码登录"));
    if (has_saved) {
      menu->AppendSeparator();
      menu->Append(kAccountManager, u8("账号管理\tCtrl+M"), u8("管理多个B站账号"));
    }
    menu->AppendSeparator();
  }
  menu->Append(kExitProgramId, u8("退出程序"), u8("退出整个程序"));

  // A MessagePollPort takes precedence over the two commands, which are then not called at all.
  // This runs at every rebuild, so a start can reach a poll that is already running, and a stop
  // one that is not.
  if (auto* poll = shell_.ports.find<MessagePollPort>()) {
    if (logged_in)
      poll->start_msg_poll_timer();
    else
      poll->stop_msg_poll_timer();
  } else if (logged_in) {
    if (commands.start_msg_poll_timer) commands.start_msg_poll_timer();
  } else if (commands.stop_msg_poll_timer) {
    commands.stop_msg_poll_timer();
  }
}

// The keeper is made before the worker starts, so the worker does not read the shell's members. If
// the work throws, the failure is only logged and the menu stays as it was.
void AccountsFeature::restore_login_at_start() {
  auto client = shell_.client;
  auto keeper_effects = keeper();
  ui::run_in_background(
      shell_.frame,
      [client, keeper = std::move(keeper_effects)]() mutable {
        if (!client) return accounts::LoginAnswer{};
        auto answer = keeper._load_saved_cookies();
        // An answer the keeper already got is used as it is; only an empty one leads to a separate
        // question, which saves a request.
        return answer ? *answer : accounts::query_login(*client);
      },
      [this](accounts::LoginAnswer a) { take_login_answer(a); },
      [](const ui::WorkError& e) { log_warning("restoring the login failed: " + e.message); },
      shell_.gate);
}

// Works on the calling thread and drops the keeper's answer, so unlike restore_login_at_start it
// leaves the menu alone.
void AccountsFeature::_load_saved_cookies() { keeper()._load_saved_cookies(); }


// Passes on the keeper's result and does not rebuild the menu; a caller that switches accounts has
// to see to that.
bool AccountsFeature::_load_account_by_id(const std::string& user_id, const std::string& uname) {
  return keeper()._load_account_by_id(user_id, uname);
}

// The cookies are copied before the thread starts, so nothing that happens to the client
// afterwards alters what is saved. A client without cookies saves nothing and leaves the stored
// login as it is.
void AccountsFeature::_save_current_cookies() {
  if (!shell_.cookie_manager || !shell_.client) return;
  auto client = shell_.client;
  auto taken = client->get_cookies_dict();
  if (taken.empty()) return;
  // The save ends on a thread of its own and the process waits for it:
  // the window goes at once, whatever the network does meanwhile.
  run_before_exit(
      "saving the login at close",
      [client, taken = std::move(taken), saver = keeper()]() mutable {
        // Asked with one try: a lost network fails at once, not after the
        // retries' pauses.
        auto asker = std::make_shared<service::BiliClient>(std::nullopt, 0, 0.5, service::Runtime::real(),
                                                           client->network_config());
        // The separate client carries the copied cookies and the old network settings, so the
        // question is asked as the same login. It may take 800 ms of the 1500 ms the whole save is
        // given, which leaves about 700 ms for storing.
        asker->set_cookies_from_dict(taken);
        saver.save_taken_cookies(taken, accounts::query_login_within(asker, kCloseCheckBound));
      },
      kCloseSaveBound);
}

// The flag and the shell's state are set first because the rebuild reads both. An answer whose
// state is not LoggedIn but which names an account therefore still gives the logged-in menu.
void AccountsFeature::take_login_answer(const accounts::LoginAnswer& a) {
  menu_names_account_ = a.names_account;
  shell_.apply_login_answer(a);
  _update_login_menu_status();
}

accounts::LoginDialogEnv AccountsFeature::login_env() {
  accounts::LoginDialogEnv env;
  env.dialogs = shell_.dialogs;
  // An opener set from outside wins. Otherwise the opener holds the network settings of the
  // present client, so an env is made for each dialog instead of being kept across a logout.
  env.open_captcha = open_captcha ? open_captcha
                                  : accounts::nested_modal_captcha(shell_.client->network_config());
  env.countdown_step_ms = countdown_step_ms;
  return env;
}

// Saves the new cookies on a worker, then updates status, title, menu and the home list on the way
// back. The worker's closure shares the client, so a logout meanwhile cannot destroy it under the
// request.
void AccountsFeature::run_post_login() {
  auto client = shell_.client;
  auto saver = keeper();
  ui::run_in_background(
      shell_.frame,
      [client, saver = std::move(saver)]() mutable {
        auto asked = saver._save_current_cookies();
        return asked ? *asked : accounts::query_login(*client);
      },
      [this](accounts::LoginAnswer a) {
        // A check that does not confirm the login changes nothing on screen; the menu keeps its
        // former state.
        if (a.state != accounts::LoginAnswer::State::LoggedIn) return;
        shell_.set_status(u8("已登录: " + a.uname));
        take_login_answer(a);
        if (auto* lists = shell_.ports.find<ListsPort>()) lists->_load_home_first();
      },
      [](const ui::WorkError& e) { log_warning("after the login: " + e.message); }, shell_.gate);
}

// Checks the login on a worker before showing anything, because the question about logging in
// again needs the current name. The question appears only for a LoggedIn answer; other states go
// straight to the dialog.
template <class Dialog>
void AccountsFeature::login_with() {
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame, [client] { return accounts::query_login(*client); },
      [this](accounts::LoginAnswer a) {
        if (a.state == accounts::LoginAnswer::State::LoggedIn &&
            !shell_.ask_yes_no(u8("您已经登录为：" + a.uname + "\n\n是否要重新登录其他账号？"), u8("提示")))
          return;
        int result;
        {
          // The inner scope destroys the dialog before run_post_login starts, so no login window
          // is left while the post-login work runs.
          Dialog dialog(shell_.frame, shell_.client, login_env());
          result = dialog.ShowModal();
        }
        if (result == wxID_OK) run_post_login();
      },
      [](const ui::WorkError&) {}, shell_.gate);
}

void AccountsFeature::on_qr_login() { login_with<accounts::QRLoginDialog>(); }
void AccountsFeature::on_pwd_login() { login_with<accounts::PasswordLoginDialog>(); }
void AccountsFeature::on_sms_login() { login_with<accounts::SMSLoginDialog>(); }

// The hooks capture `this`, which is sound because the dialog is modal and ends within this
// method. A change made in it goes through take_login_answer, so the menu is rebuilt while the
// dialog is still open.
void AccountsFeature::on_account_manager() {
  accounts::AccountManagerHooks hooks;
  hooks.settings = shell_.player_config_manager.get();
  hooks.login_changed = [this](const accounts::LoginAnswer& a) { take_login_answer(a); };
  hooks._load_home_first = [this] {
    if (auto* lists = shell_.ports.find<ListsPort>()) lists->_load_home_first();
  };
  hooks.env = login_env();
  accounts::AccountManagerDialog dialog(shell_.frame, shell_.cookie_manager.get(), shell_.client,
                                        std::move(hooks));
  dialog.ShowModal();
}

void AccountsFeature::on_show_user_info() {
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame, [client] { return client->get_user_info(); },
      [this](service::Json info) {
        // Only a JSON true passes: a number 1 or a string counts as not logged in. The type is
        // tested first because get<bool> throws on another type.
        const service::Json& is_login = service::member(info, "isLogin");
        if (!(is_login.is_boolean() && is_login.get<bool>())) {
          shell_.show_info(u8("请先登录"), u8("提示"));
          return;
        }
        // The profile sheet belongs to the comments and messages feature.
        if (commands.on_show_user_info) commands.on_show_user_info(info);
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取用户信息失败: " + e.message), u8("错误"));
      },
      shell_.gate);
}

// After the confirmation the login state is asked first, since removing the saved account needs
// its user id. `finish` then swaps the client and updates the window; it is copied into both
// callbacks, so a failed question still ends in it.
void AccountsFeature::on_logout() {
  if (!shell_.ask_yes_no(u8("确定要退出登录吗?\n\n这将清除保存的登录信息,下次需要重新登录。"), u8("确认退出")))
    return;
  auto finish = [this] {
    auto old = shell_.client;
    std::shared_ptr<service::BiliClient> fresh;
    try {
      if (commands.make_client) fresh = commands.make_client();
    } catch (const std::exception& e) {
      log_warning(std::string("a new client could not be made: ") + e.what());
    }
    // Reached when make_client is unset, returns null or throws. The old client is still held
    // here, so its network settings carry over.
    if (!fresh)
      fresh = std::make_shared<service::BiliClient>(std::nullopt, 4, 0.5, service::Runtime::real(),
                                                    old->network_config());
    // Workers that hold the old client keep using it.
    shell_.client = std::move(fresh);
    shell_.set_status(u8("已退出登录"));
    // Sending a NotLoggedIn answer down the usual path changes title, menu and message poll
    // together, after the new client is in place.
    accounts::LoginAnswer out;
    out.state = accounts::LoginAnswer::State::NotLoggedIn;
    take_login_answer(out);
    shell_.show_info(u8("已退出登录"), u8("提示"));
  };
  if (!shell_.cookie_manager) {
    finish();
    return;
  }
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame, [client] { return accounts::query_login(*client); },
      [this, finish](accounts::LoginAnswer a) {
        if (shell_.cookie_manager) {
          // The user id is used only from a LoggedIn answer; the current cookies are cleared
          // whatever the state.
          if (a.state == accounts::LoginAnswer::State::LoggedIn) shell_.cookie_manager->delete_account(a.user_id);
          shell_.cookie_manager->clear_cookies();
        }
        finish();
      },
      [finish](const ui::WorkError&) { finish(); }, shell_.gate);
}

}  // namespace vorlent::app
