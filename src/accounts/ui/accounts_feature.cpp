#include "accounts/ui/accounts_feature.h"

#include <wx/frame.h>

#include <functional>

#include "accounts/cookie_manager.h"
#include "common/log.h"
#include "service/bili_api.h"
#include "ui/background.h"

namespace vorlent::app {

namespace {

// Fixed ids, so that a rebuilt menu reuses the bindings made once.
enum AccountMenuId {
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

accounts::LoginKeeper AccountsFeature::keeper() {
  accounts::LoginStateEffects effects;
  // The keeper may run on a worker: its effects queue for the GUI thread.
  Shell* shell = &shell_;
  effects.show_status = [shell](const std::string& text) {
    shell->safe_call_after([shell, text] { shell->set_status(u8(text)); });
  };
  // The title follows the login state the caller asks for afterwards.
  effects.queue_title_update = [] {};
  return accounts::LoginKeeper(*shell_.client, shell_.cookie_manager.get(),
                               *shell_.player_config_manager, std::move(effects));
}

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
  for (const auto& [id, handler] : table)
    shell_.frame->Bind(wxEVT_MENU, [h = handler](wxCommandEvent&) { h(); }, id);
}

void AccountsFeature::_update_login_menu_status() {
  wxMenu* menu = shell_.login_menu;
  if (!menu) return;
  while (menu->GetMenuItemCount() > 0) menu->Destroy(menu->FindItemByPosition(0));
  sync_join_item = sync_members_item = sync_messages_item = nullptr;

  const bool logged_in = shell_.login.logged_in;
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
    const bool joined = commands.sync_joined && commands.sync_joined();
    sync_join_item = sync->Append(kSyncJoin, joined ? u8("退出房间\tCtrl+Y") : u8("加入房间\tCtrl+Y"),
                                  u8("加入或退出同步房间"));
    sync_members_item = sync->Append(kSyncMembers, u8("查看房间成员"), u8("查看当前房间的成员列表"));
    sync_messages_item = sync->Append(kSyncMessages, u8("消息"), u8("查看和发送房间消息"));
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

  if (logged_in) {
    if (commands.start_msg_poll_timer) commands.start_msg_poll_timer();
  } else if (commands.stop_msg_poll_timer) {
    commands.stop_msg_poll_timer();
  }
}

void AccountsFeature::restore_login_at_start() {
  auto client = shell_.client;
  auto keeper_effects = keeper();
  Shell* shell = &shell_;
  ui::run_in_background(
      shell_.frame,
      [client, keeper = std::move(keeper_effects)]() mutable {
        if (!client) return accounts::LoginAnswer{};
        auto answer = keeper._load_saved_cookies();
        return answer ? *answer : accounts::query_login(*client);
      },
      [this, shell](accounts::LoginAnswer a) {
        shell->apply_login_answer(a);
        _update_login_menu_status();
      },
      [](const ui::WorkError& e) { log_warning("restoring the login failed: " + e.message); },
      shell_.gate);
}

void AccountsFeature::_load_saved_cookies() { keeper()._load_saved_cookies(); }


bool AccountsFeature::_load_account_by_id(const std::string& user_id, const std::string& uname) {
  return keeper()._load_account_by_id(user_id, uname);
}

void AccountsFeature::_save_current_cookies() { keeper()._save_current_cookies(); }

void AccountsFeature::on_account_manager() { not_implemented("on_account_manager"); }
void AccountsFeature::on_show_user_info() { not_implemented("on_show_user_info"); }
void AccountsFeature::on_qr_login() { not_implemented("on_qr_login"); }
void AccountsFeature::on_pwd_login() { not_implemented("on_pwd_login"); }
void AccountsFeature::on_sms_login() { not_implemented("on_sms_login"); }
void AccountsFeature::on_logout() { not_implemented("on_logout"); }

}  // namespace vorlent::app
