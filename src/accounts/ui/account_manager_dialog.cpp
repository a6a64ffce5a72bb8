/*
 * Shows the saved accounts in a list and lets the user add, switch or remove one. The rows come
 * from the cookie files, while the mark for the account in use comes from asking the service, so
 * the list is filled when that answer arrives. Network calls run as background work on the shared
 * client, and the follow-up functions update the dialog, the settings and the hooks. A successful
 * add, switch or removal leads to a fresh load_accounts, and login_changed passes a new login
 * state to the owner.
 */
#include "accounts/ui/account_manager_dialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accounts/login_rules.h"
#include "accounts/ui/qr_login_dialog.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::accounts {

using ui::u8;

namespace {

// Written into the status column and compared again in selected_row, so both must use this same
// text.
const char* kCurrent = "当前";

// A switch that fails by an exception, such as a network error, has no value here: it reaches the
// error function of the background work.
enum class SwitchOutcome { Switched, NotLoggedIn };

struct SwitchResult {
  SwitchOutcome outcome;
  LoginAnswer answer;
};

}  // namespace

// The cookie manager may be null: the list is then empty and nothing can be saved.
// hooks.env.dialogs must be set, as it is used without a check, while the settings pointer and the
// callbacks are tested before use.
AccountManagerDialog::AccountManagerDialog(wxWindow* parent, CookieManager* cookie_manager,
                                           std::shared_ptr<service::BiliClient> client,
                                           AccountManagerHooks hooks)
    : wxDialog(parent, wxID_ANY, u8("账号管理"), wxDefaultPosition, wxSize(600, 400)),
      cookie_manager_(cookie_manager),
      client_(std::move(client)),
      hooks_(std::move(hooks)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("已登录账号列表"));
  wxFont font = heading->GetFont();
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  sizer->Add(heading, 0, wxALL, 10);
  list_ = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxDV_SINGLE | wxDV_ROW_LINES);
  list_->AppendTextColumn(u8("用户昵称"), wxDATAVIEW_CELL_INERT, 200);
  list_->AppendTextColumn(u8("用户ID"), wxDATAVIEW_CELL_INERT, 150);
  list_->AppendTextColumn(u8("状态"), wxDATAVIEW_CELL_INERT, 100);
  platform::set_accessible_name(list_, u8("已登录账号列表"));
  sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* add = new wxButton(this, wxID_ANY, u8("添加账号"));
  auto* sw = new wxButton(this, wxID_ANY, u8("切换账号"));
  auto* out = new wxButton(this, wxID_ANY, u8("退出账号"));
  auto* close = new wxButton(this, wxID_OK, u8("关闭"));
  for (auto* b : {add, sw, out, close}) platform::set_accessible_name(b, b->GetLabel());
  buttons->Add(add, 0, wxALL, 5);
  buttons->Add(sw, 0, wxALL, 5);
  buttons->Add(out, 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizer(sizer);
  // The dialog has no Cancel button, so Escape is tied to the id of the Close button.
  SetEscapeId(wxID_OK);
  CentreOnParent();

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add_account(); });
  sw->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_switch_account(); });
  out->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_logout_account(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { on_switch_account(); });
  list_->SetFocus();

  // The refill needs the list built above; the rows appear once the login query has been answered.
  load_accounts();
}

int AccountManagerDialog::row_count() const { return static_cast<int>(list_->GetItemCount()); }

std::string AccountManagerDialog::cell(int row, int col) const {
  return ui::to_utf8(list_->GetTextValue(static_cast<unsigned>(row), static_cast<unsigned>(col)));
}

void AccountManagerDialog::load_accounts() {
  std::vector<std::pair<std::string, std::string>> accounts;
  if (cookie_manager_) accounts = cookie_manager_->get_all_accounts();
  // Reloads can overlap, and each takes a new number. If 5 is still waiting when 6 starts, the
  // answer for 5 no longer matches load_generation_ and is dropped, so older data cannot overwrite
  // newer.
  const std::uint64_t generation = ++load_generation_;
  auto client = client_;
  // The worker takes the client alone. A query that fails gives a Failed answer rather than an
  // exception, so the rows still appear, without a mark.
  ui::run_in_background(
      this, [client] { return query_login(*client); },
      [this, accounts, generation](LoginAnswer a) {
        if (generation != load_generation_) return;
        const std::string current = a.state == LoginAnswer::State::LoggedIn ? a.user_id : "";
        // Read before the rows are deleted, and matched by user id because a row's index may
        // change between loads.
        auto before = selected_row();
        list_->DeleteAllItems();
        // The list opens (and stays after a reload) on a row: the one chosen
        // before, else the account in use, else the first.
        int keep = -1;
        int in_use = -1;
        int i = 0;
        for (const auto& [id, uname] : accounts) {
          if (before && id == before->user_id) keep = i;
          if (!current.empty() && id == current) in_use = i;
          ++i;
          wxVector<wxVariant> row;
          row.push_back(wxVariant(u8(uname)));
          row.push_back(wxVariant(u8(id)));
          row.push_back(wxVariant(!current.empty() && id == current ? u8(kCurrent) : wxString()));
          list_->AppendItem(row);
        }
        // With no kept row (-1) and the account in use at 2, row 2 is chosen; with both at -1, row
        // 0. An empty list has no row to put the cursor on.
        int select = keep >= 0 ? keep : in_use >= 0 ? in_use : 0;
        if (!accounts.empty()) platform::set_list_cursor(list_, select);
        ++loads_done_;
      },
      [](const ui::WorkError&) {});
}

std::optional<AccountManagerDialog::Row> AccountManagerDialog::selected_row() const {
  int row = list_->GetSelectedRow();
  if (row == wxNOT_FOUND) return std::nullopt;
  return Row{cell(row, 1), cell(row, 0), cell(row, 2) == kCurrent};
}

void AccountManagerDialog::on_add_account() {
  int result;
  {
    // The inner scope destroys the QR dialog before the new login is looked up.
    QRLoginDialog qr(this, client_, hooks_.env);
    result = qr.ShowModal();
  }
  if (result != wxID_OK) return;
  auto client = client_;
  ui::run_in_background(
      this,
      [client] {
        auto cookies = client->get_cookies_dict();
        std::optional<service::Json> info;
        // An empty jar skips the query and leaves info unset, which the next function takes as
        // nothing to save.
        if (!cookies.empty()) info = client->get_user_info();
        return std::make_pair(std::move(cookies), std::move(info));
      },
      [this](std::pair<service::StringMap, std::optional<service::Json>> r) {
        if (!r.second) return;
        LoginAnswer a;
        const service::Json& is_login = service::member(*r.second, "isLogin");
        if (!(is_login.is_boolean() && is_login.get<bool>())) return;
        a.state = LoginAnswer::State::LoggedIn;
        a.names_account = true;
        a.user_id = std::to_string(service::int_at(*r.second, "mid"));
        a.uname = service::text_at(*r.second, "uname");
        if (a.uname.empty()) a.uname = "未知用户";
        // A null manager and a failed write end alike: the settings, the list and login_changed
        // are left alone.
        if (!cookie_manager_ || !cookie_manager_->save_cookies_with_userinfo(r.first, a.user_id, a.uname)) {
          hooks_.env.dialogs->message(this, u8("保存账号失败: 无法写入登录信息"), u8("错误"), ui::BoxKind::Error);
          return;
        }
        if (hooks_.settings) hooks_.settings->set_current_account(a.user_id);
        load_accounts();
        if (hooks_.login_changed) hooks_.login_changed(a);
      },
      [this](const ui::WorkError& e) {
        hooks_.env.dialogs->message(this, u8("保存账号失败: " + e.message), u8("错误"), ui::BoxKind::Error);
      });
}

void AccountManagerDialog::on_switch_account() {
  auto row = selected_row();
  auto& dialogs = *hooks_.env.dialogs;
  if (!row) {
    dialogs.message(this, u8("请先选择要切换的账号"), u8("提示"), ui::BoxKind::Information);
    return;
  }
  if (!dialogs.ask_yes_no(this, u8("确定要切换到账号 " + row->uname + " 吗？"), u8("确认切换"))) return;
  // The saved cookies are read before the background work starts, so an account that cannot be
  // loaded leaves the jar untouched.
  auto cookies = cookie_manager_ ? cookie_manager_->load_account_cookies(row->user_id) : std::nullopt;
  if (!cookies) {
    dialogs.message(this, u8("加载账号信息失败"), u8("错误"), ui::BoxKind::Error);
    return;
  }
  auto client = client_;
  // The other account's login must not survive a failed switch: the jar is
  // put back whole unless the service accepts the new login.
  ui::run_in_background(
      this,
      [client, map = *cookies] {
        // The snapshot has to come before the replacement, as it is what both failure paths put
        // back.
        JarSnapshot before = snapshot_jar(*client);
        replace_login_cookies(*client, map);
        try {
          service::Json info = client->get_user_info();
          const service::Json& is_login = service::member(info, "isLogin");
          if (!(is_login.is_boolean() && is_login.get<bool>())) {
            restore_jar(*client, before);
            return SwitchResult{SwitchOutcome::NotLoggedIn, {}};
          }
          LoginAnswer a;
          a.state = LoginAnswer::State::LoggedIn;
          a.names_account = true;
          a.user_id = std::to_string(service::int_at(info, "mid"));
          a.uname = service::text_at(info, "uname");
          if (a.uname.empty()) a.uname = "未知用户";
          return SwitchResult{SwitchOutcome::Switched, a};
        } catch (...) {
          // Restoring comes before the rethrow, so the jar holds the old login again when the
          // error function shows its box.
          restore_jar(*client, before);
          throw;
        }
      },
      [this, row = *row](SwitchResult r) {
        auto& dialogs = *hooks_.env.dialogs;
        if (r.outcome == SwitchOutcome::NotLoggedIn) {
          dialogs.message(this, u8("账号已失效，请重新登录"), u8("提示"), ui::BoxKind::Warning);
          return;
        }
        // Reached only after the service confirmed the login; a rejected one returns above with
        // the settings and the list unchanged.
        if (hooks_.settings) hooks_.settings->set_current_account(row.user_id);
        dialogs.message(this, u8("已切换到账号: " + row.uname), u8("提示"), ui::BoxKind::Information);
        load_accounts();
        if (hooks_.login_changed) hooks_.login_changed(r.answer);
        if (hooks_._load_home_first) hooks_._load_home_first();
      },
      [this](const ui::WorkError& e) {
        hooks_.env.dialogs->message(this, u8("切换账号失败: " + e.message), u8("错误"), ui::BoxKind::Error);
      });
}

void AccountManagerDialog::on_logout_account() {
  auto row = selected_row();
  auto& dialogs = *hooks_.env.dialogs;
  if (!row) {
    dialogs.message(this, u8("请先选择要退出的账号"), u8("提示"), ui::BoxKind::Information);
    return;
  }
  // No is the default answer, as the deletion cannot be undone.
  if (!dialogs.ask_yes_no_default_no(
          this, u8("确定要退出账号 " + row->uname + " 吗？\n\n这将删除该账号的登录信息，无法恢复。"),
          u8("确认退出")))
    return;
  // The saved login is deleted first; if that fails, the session's cookies stay and login_changed
  // is not called.
  if (!cookie_manager_ || !cookie_manager_->delete_account(row->user_id)) {
    dialogs.message(this, u8("退出账号失败"), u8("错误"), ui::BoxKind::Error);
    return;
  }
  dialogs.message(this, u8("账号 " + row->uname + " 已退出"), u8("提示"), ui::BoxKind::Information);
  // Removing another account leaves the running session alone. For the current one the jar is
  // emptied before load_accounts, so the query there no longer asks with the removed login.
  if (row->current) {
    client_->clear_cookies();
    LoginAnswer out;
    out.state = LoginAnswer::State::NotLoggedIn;
    if (hooks_.login_changed) hooks_.login_changed(out);
  }
  load_accounts();
}

void AccountManagerDialog::on_close() { finish_dialog(this, wxID_OK); }

}  // namespace vorlent::accounts
