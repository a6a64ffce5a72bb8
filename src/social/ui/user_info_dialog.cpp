/*
 * Shows a user's profile as read-only text, with optional buttons to follow, write to the user or
 * claim the daily member benefits. The text appears at once from the given record and is replaced
 * when a worker has fetched the counts. That record also supplies the id and name for later
 * actions, while the follow status decides both the button's label and what a click does. The
 * follow and sign-in buttons are disabled during their own request, and both outcomes enable them
 * again.
 */
#include "social/ui/user_info_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "service/bili_api.h"
#include "social/profile_text.h"
#include "social/ui/message_detail_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

namespace {

// Folds a missing, unreadable or zero id into nullopt, so callers need a single test before they
// ask the service about a user.
std::optional<std::int64_t> mid_of(const Json& info) {
  const Json& mid = service::member(info, "mid");
  if (mid.is_null()) return std::nullopt;
  std::int64_t id = service::as_int(mid, 0);
  return id != 0 ? std::optional<std::int64_t>(id) : std::nullopt;
}

}  // namespace

UserInfoDialog::UserInfoDialog(wxWindow* parent, Shell& shell, Json user_info, bool show_follow_button,
                               bool is_self)
    : wxDialog(parent, wxID_ANY, u8("用户信息"), wxDefaultPosition, wxSize(600, 700)),
      shell_(shell),
      info_(std::move(user_info)) {
  // Formats info_ and not the parameter, which has already been moved from in the initializer
  // list.
  text_ = new wxTextCtrl(this, wxID_ANY, u8(social::format_user_info(info_)), wxDefaultPosition,
                         wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
  wxFont font = text_->GetFont();
  // GetFont returns a copy, so the new size takes effect only through the SetFont call after it.
  font.SetPointSize(10);
  text_->SetFont(font);
  platform::set_accessible_name(text_, u8("用户信息"));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (show_follow_button) {
    follow_ = new wxButton(this, wxID_ANY, u8("加载中..."));
    // Stays disabled until the relation is loaded, because the status decides whether a click
    // follows or unfollows.
    follow_->Disable();
    message_ = new wxButton(this, wxID_ANY, u8("发私信"));
    buttons->Add(follow_, 0, wxALL, 5);
    buttons->Add(message_, 0, wxALL, 5);
    follow_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_toggle_follow(); });
    message_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_send_message(); });
  }
  if (is_self) {
    vip_ = new wxButton(this, wxID_ANY, u8("大会员签到"));
    buttons->Add(vip_, 0, wxALL, 5);
    vip_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_daily_signin(); });
  }
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, u8("确定(&O)"));
  buttons->Add(ok, 0, wxALL, 5);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  // The window's close box takes the same path as the OK button, so both end a modal run in the
  // same way.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(text_, 1, wxEXPAND | wxALL, 10);
  column->Add(buttons, 0, wxEXPAND);
  SetSizer(column);
  CentreOnScreen();

  // Kept as a replaceable function, through which _open_message_dialog goes. The default opens the
  // conversation modally on top of this dialog.
  open_conversation = [this](std::int64_t talker, const std::string& name, std::int64_t me,
                             const std::string& my_name) {
    MessageDetailDialog dlg(this, shell_, talker, name, me, my_name);
    dlg.ShowModal();
  };
  // The loads start after the controls exist, since their callbacks write to the text and the
  // follow button.
  load_detail_info();
  if (show_follow_button) load_follow_status();
  // Puts the keyboard in the profile text, so it can be read without tabbing past the buttons
  // first.
  text_->SetFocus();
}

std::string UserInfoDialog::text() const { return to_utf8(text_->GetValue()); }

void UserInfoDialog::on_close() {
  // EndModal is valid only during a modal run. A window shown without one is hidden instead, and
  // not destroyed.
  if (IsModal())
    EndModal(wxID_OK);
  else
    Hide();
}

// Fetches three counts one after the other on a worker and rebuilds the whole text with them. The
// worker uses a copy of the record, not the dialog's own.
void UserInfoDialog::load_detail_info() {
  auto client = shell_.client;
  Json info = info_;
  ui::run_in_background(
      this,
      [client, info] {
        social::ProfileCounts counts;
        std::int64_t mid = service::int_at(info, "mid");
        // Each count has a try block of its own: when one request fails, its field keeps its
        // default and the others are still fetched.
        try {
          counts.followings = service::int_at(client->get_user_followings(mid, 1, 1), "total");
        } catch (const std::exception&) {
        }
        try {
          counts.followers = service::int_at(client->get_user_followers(mid, 1, 1), "total");
        } catch (const std::exception&) {
        }
        try {
          counts.videos = service::int_at(service::member(client->get_user_videos(mid, 1, 1), "page"), "count");
        } catch (const std::exception&) {
        }
        return social::completed_user_info(info, counts);
      },
      [this](std::string text) {
        // ChangeValue replaces the text without sending a text-changed event, as SetValue would.
        text_->ChangeValue(u8(text));
        // Set on failure too, so the flag means that loading has ended and not that the counts are
        // there.
        counts_loaded_ = true;
      },
      [this](const ui::WorkError& e) {
        text_->ChangeValue(u8("加载统计信息失败: ") + u8(e.message));
        counts_loaded_ = true;
      },
      shell_.gate);
}

// The one place that makes the follow button usable again. It takes the label from follow_status_,
// so the status must be set before the call.
void UserInfoDialog::relabel_follow() {
  if (!follow_) return;
  follow_->SetLabel(u8(social::follow_button_label(follow_status_)));
  follow_->Enable();
}

// When the request fails, the status keeps the value it had and the button is still enabled.
void UserInfoDialog::load_follow_status() {
  auto mid = mid_of(info_);
  if (!mid) return;
  auto client = shell_.client;
  std::int64_t id = *mid;
  ui::run_in_background(
      this, [client, id] { return service::int_at(client->get_user_relation(id), "attribute"); },
      [this](std::int64_t attribute) {
        follow_status_ = attribute;
        relabel_follow();
      },
      [this](const ui::WorkError&) { relabel_follow(); }, shell_.gate);
}

void UserInfoDialog::on_toggle_follow() {
  auto mid = mid_of(info_);
  if (!mid) {
    shell_.dialogs->message(this, u8("无法获取UP主信息"), u8("错误"), BoxKind::Error);
    return;
  }
  follow_->Disable();
  follow_->SetLabel(u8("处理中..."));
  std::string name = service::text_at(info_, "uname");
  if (name.empty()) name = "该UP主";
  // The direction is fixed before the request and travels by value, so the call and the success
  // text agree. A followed user gives unfollow = true, and follow_user then receives false.
  bool unfollow = social::is_followed(follow_status_);
  auto client = shell_.client;
  std::int64_t id = *mid;
  ui::run_in_background(
      this, [client, id, unfollow] { client->follow_user(id, !unfollow); },
      [this, unfollow, name] {
        // The new state is recorded locally instead of being asked for again: 0 after unfollowing,
        // 2 after following. The label is worked out from it once the message is closed.
        follow_status_ = unfollow ? 0 : 2;
        shell_.dialogs->message(this, u8((unfollow ? "已取消关注 " : "已关注 ") + name), u8("成功"),
                                BoxKind::Information);
        relabel_follow();
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("操作失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
        // The status was not touched, so this brings back the label from before the click.
        relabel_follow();
      },
      shell_.gate);
}

// A conversation needs both sides, and the dialog knows just the other one. The user's own id and
// name are therefore requested first, and the window opens from the callback.
void UserInfoDialog::on_send_message() {
  auto mid = mid_of(info_);
  if (!mid) {
    shell_.dialogs->message(this, u8("无法获取用户信息"), u8("错误"), BoxKind::Error);
    return;
  }
  std::string talker_name = service::text_at(info_, "uname");
  // Gives the conversation a name when the profile has none: id 42 becomes "用户42".
  if (talker_name.empty()) talker_name = "用户" + std::to_string(*mid);
  auto client = shell_.client;
  std::int64_t talker = *mid;
  ui::run_in_background(
      this, [client] { return client->get_user_info(); },
      [this, talker, talker_name](Json me) {
        std::int64_t my_uid = service::int_at(me, "mid");
        std::string my_name = service::text_at(me, "uname");
        if (my_name.empty()) my_name = "用户" + std::to_string(my_uid);
        _open_message_dialog(talker, talker_name, my_uid, my_name);
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("获取用户信息失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void UserInfoDialog::_open_message_dialog(std::int64_t talker_id, const std::string& talker_name,
                                          std::int64_t my_uid, const std::string& my_name) {
  if (open_conversation) open_conversation(talker_id, talker_name, my_uid, my_name);
}

void UserInfoDialog::on_daily_signin() {
  if (!vip_) return;
  // Disabled before the worker starts, so a second click cannot send the same claims twice.
  vip_->Disable();
  vip_->SetLabel(u8("执行中..."));
  auto client = shell_.client;
  ui::run_in_background(
      this,
      [client] {
        struct Step {
          const char* label;
          // Gives the four different lambdas one common type, so they fit in one array. They refer
          // to the worker's client and are called before the worker returns, so the reference
          // stays valid.
          std::function<std::pair<bool, std::string>()> call;
        };
        const Step steps[] = {
            {"每日经验", [&] { return client->vip_daily_experience(); }},
            {"B币券", [&] { return client->vip_receive_privilege(1); }},
            {"会员购优惠券", [&] { return client->vip_receive_privilege(2); }},
            {"漫画福利券", [&] { return client->vip_receive_privilege(3); }},
        };
        std::string out = "大会员任务执行结果:\n\n";
        bool first = true;
        for (const auto& s : steps) {
          std::string line;
          // Caught step by step: a claim that throws becomes a line of the report and the next
          // ones still run. The label is used for such a line only; otherwise the line is built
          // from the call's own text.
          try {
            auto [ok, text] = s.call();
            line = social::vip_claim_line(ok, text);
          } catch (const std::exception& e) {
            line = social::vip_claim_failure_line(s.label, e.what());
          }
          // Puts line breaks between the lines and none after the last: four results give three
          // breaks.
          if (!first) out += "\n";
          out += line;
          first = false;
        }
        return out;
      },
      [this](std::string text) {
        shell_.dialogs->message(this, u8(text), u8("任务完成"), BoxKind::Information);
        // Runs after the message box, so the button stays disabled while the report is being read.
        vip_->SetLabel(u8("大会员签到"));
        vip_->Enable();
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8(e.message), u8("错误"), BoxKind::Error);
        vip_->SetLabel(u8("大会员签到"));
        vip_->Enable();
      },
      shell_.gate);
}

}  // namespace vorlent::app
