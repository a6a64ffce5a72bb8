// The main list's context menu, the follow and unfollow flows of user rows
// and the commands of live-room rows.
#include <wx/menu.h>

#include "app/shell/ports/download_port.h"
#include "app/shell/ports/lists_port.h"
#include "common/log.h"
#include "ui/announcer.h"
#include "service/bili_api.h"
#include "social/row_links.h"
#include "social/row_menu.h"
#include "social/ui/clipboard.h"
#include "social/ui/social_feature.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;
using service::text_at;

namespace {

// Fills `menu` from the table and calls itself for submenus. All levels share one `commands`, so
// ids stay unique across the whole tree: after two plain entries, the children of a submenu take
// positions 2 and 3 and the next entry outside it takes 4. The submenu itself and separators take
// none.
void add_entries(wxMenu* menu, const std::vector<social::MenuEntry>& entries, std::vector<std::string>& commands) {
  for (const auto& e : entries) {
    if (e.separator()) {
      menu->AppendSeparator();
    } else if (e.submenu()) {
      // The parent menu owns `sub` once it is appended, so it is not deleted here.
      auto* sub = new wxMenu();
      add_entries(sub, e.children, commands);
      menu->AppendSubMenu(sub, u8(e.label));
    } else {
      // Ids are positions in `commands`, offset past the stock ids.
      menu->Append(wxID_HIGHEST + 1 + static_cast<int>(commands.size()), u8(e.label));
      commands.push_back(e.command);
    }
  }
}

}  // namespace

// The pointer leads into `shell_.results` and is good only until the results change. An index out
// of range, including a negative one, gives null.
const ResultItem* SocialFeature::row_at(int idx) const {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return nullptr;
  return &shell_.results[static_cast<size_t>(idx)];
}

void SocialFeature::refocus_list() {
  if (shell_.list && !shell_.closing()) shell_.list->set_focus();
}

void SocialFeature::on_list_right_click2(int idx) {
  const ResultItem* row = row_at(idx);
  // A menu already open blocks a second one, which a further right click could otherwise raise
  // while the popup handles events.
  if (!row || open_menu_) return;
  auto table = social::row_menu(shell_.mode, *row);
  if (!table) return;
  // The popup handles events while it is open and the results may change under it, so the row is
  // copied. Commands that take an index look the row up again; the live-room commands use this
  // copy.
  const Json captured = *row;
  std::vector<std::string> commands;
  wxMenu menu;
  add_entries(&menu, *table, commands);
  wxWindow* host = shell_.list ? static_cast<wxWindow*>(shell_.list->control()) : shell_.frame;
  // Points at a local, so it has to be cleared as soon as the popup returns.
  open_menu_ = &menu;
  const int chosen = host->GetPopupMenuSelectionFromUser(menu);
  open_menu_ = nullptr;
  // Reverses the id given in add_entries: wxID_HIGHEST + 3 becomes position 2. An id outside
  // `commands` is treated like a dismissed menu.
  const int pos = chosen - (wxID_HIGHEST + 1);
  if (chosen == wxID_NONE || pos < 0 || pos >= static_cast<int>(commands.size())) {
    refocus_list();
    return;
  }
  run_menu_command(commands[static_cast<size_t>(pos)], idx, captured);
}

// Maps a command name from the menu table to its action. True means the name is known, even if the
// action stopped early or its port is absent; false is left for unknown names. A new command in
// the table needs a branch here.
bool SocialFeature::run_menu_command(const std::string& command, int idx, const Json& row) {
  const std::map<std::string, void (SocialFeature::*)(int)> by_index = {
      {"on_copy_url", &SocialFeature::on_copy_url},
      {"on_open_in_browser", &SocialFeature::on_open_in_browser},
      {"on_view_info", &SocialFeature::on_view_info},
      {"on_view_comments", &SocialFeature::on_view_comments},
      {"on_like_video", &SocialFeature::on_like_video},
      {"on_unlike_video", &SocialFeature::on_unlike_video},
      {"on_coin_video", &SocialFeature::on_coin_video},
      {"on_favorite_video", &SocialFeature::on_favorite_video},
      {"on_unfavorite_video", &SocialFeature::on_unfavorite_video},
      {"on_triple_support_video", &SocialFeature::on_triple_support_video},
      {"on_like_dynamic", &SocialFeature::on_like_dynamic},
      {"on_unlike_dynamic", &SocialFeature::on_unlike_dynamic},
      {"on_repost_dynamic", &SocialFeature::on_repost_dynamic},
      {"on_view_author", &SocialFeature::on_view_author},
      {"on_show_author_info", &SocialFeature::on_show_author_info},
      {"do_view_info", &SocialFeature::do_view_info},
      {"do_unfollow", &SocialFeature::do_unfollow},
      {"do_follow", &SocialFeature::do_follow},
  };
  if (auto it = by_index.find(command); it != by_index.end()) {
    (this->*(it->second))(idx);
    return true;
  }
  // From here to the ports come commands whose handlers take no index. Those for live rooms draw
  // on `row`, the copy made before the menu opened.
  if (command == "do_back") {
    do_back();
    return true;
  }
  if (command == "copy_live_url") {
    copy_live_url(service::member(row, "room_id"));
    return true;
  }
  if (command == "open_live_browser") {
    open_live_browser(service::member(row, "room_id"));
    return true;
  }
  if (command == "view_live_info") {
    // A row without a name still gets a readable one, as the name goes into the texts shown.
    std::string uname = text_at(row, "uname");
    view_live_info(service::member(row, "room_id"), uname.empty() ? "主播" : uname);
    return true;
  }
  if (command == "do_follow_streamer") {
    std::string uname = text_at(row, "uname");
    do_follow_streamer(service::int_at(row, "uid", 0), uname.empty() ? "主播" : uname);
    return true;
  }
  // The list commands belong to another feature and are reached through its port. Without the
  // port, list_command reports the command as not implemented and still returns true.
  auto* lists = shell_.ports.find<ListsPort>();
  auto list_command = [&](auto call) {
    if (lists)
      call(*lists);
    else
      not_implemented(command.c_str());
    return true;
  };
  if (command == "on_view_related") return list_command([idx](ListsPort& l) { l.on_view_related(idx); });
  if (command == "on_add_toview") return list_command([idx](ListsPort& l) { l.on_add_toview(idx); });
  if (command == "on_remove_toview") return list_command([idx](ListsPort& l) { l.on_remove_toview(idx); });
  if (command == "on_clear_toview_menu") return list_command([](ListsPort& l) { l.on_clear_toview_menu(); });
  if (command == "on_create_favorite_folder")
    return list_command([](ListsPort& l) { l.on_create_favorite_folder(); });
  if (command == "on_rename_favorite_folder")
    return list_command([idx](ListsPort& l) { l.on_rename_favorite_folder(idx); });
  if (command == "on_delete_favorite_folder")
    return list_command([idx](ListsPort& l) { l.on_delete_favorite_folder(idx); });
  // Both downloads share one port lookup; only the single download needs the row's index.
  if (command == "on_download_video" || command == "on_batch_download") {
    auto* downloads = shell_.ports.find<DownloadPort>();
    if (!downloads) {
      not_implemented(command.c_str());
      return true;
    }
    if (command == "on_download_video")
      downloads->on_download_video(idx);
    else
      downloads->on_batch_download();
    return true;
  }
  return false;
}

// ---- user rows ------------------------------------------------------------------

namespace {

// A `mid` of 0 means that the row had no usable user id, and callers must stop there.
struct UserOfRow {
  std::int64_t mid = 0;
  std::string name;
};

// The name is the first non-empty one of "title", "uname" and the fallback, so a row with an empty
// title and a "uname" of "abc" yields "abc".
UserOfRow user_of(const Json& row, const char* fallback_name) {
  UserOfRow u;
  u.mid = social::decimal_id(service::member(row, "mid")).value_or(0);
  u.name = text_at(row, "title");
  if (u.name.empty()) u.name = text_at(row, "uname");
  if (u.name.empty()) u.name = fallback_name;
  return u;
}

}  // namespace

// The detail dialog is opened by id alone, so unlike the follow flows this one needs no name.
void SocialFeature::do_view_info(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const std::int64_t mid = social::decimal_id(service::member(*row, "mid")).value_or(0);
  if (mid == 0) {
    shell_.show_error(u8("无法获取用户ID"), u8("错误"));
    refocus_list();
    return;
  }
  show_user_detail_dialog(mid);
}

// Asks first, then unfollows in the background and refreshes the followings list. Each way out
// before the request puts the focus back on the list, except for an index without a row.
void SocialFeature::do_unfollow(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const UserOfRow user = user_of(*row, "该UP主");
  if (user.mid == 0) {
    shell_.show_error(u8("无法获取用户ID，无法取消关注。"), u8("错误"));
    refocus_list();
    return;
  }
  // Without a dialogs object nobody can agree, which counts as a refusal.
  if (!shell_.dialogs ||
      !shell_.dialogs->ask_ok_cancel(shell_.frame, u8("确定要取消关注：" + user.name + " 吗？"), u8("确认取消关注"))) {
    refocus_list();
    return;
  }
  auto client = shell_.client;
  const std::int64_t mid = user.mid;
  ui::run_in_background(
      shell_.frame,
      [client, mid] {
        // Thrown on the worker, so a missing client reaches the user through the same error
        // callback as a failed request.
        if (!client) throw service::BiliApiError("账号未登录");
        client->follow_user(mid, false);
      },
      [this, user] {
        shell_.show_info(u8("已取消关注 " + user.name), u8("取消关注成功"));
        auto* lists = shell_.ports.find<ListsPort>();
        if (!lists) {
          not_implemented("_show_followings_list");
          return;
        }
        // When the followings of a known user are on screen, that same list is shown again from
        // page 1. In any other mode, or with no "mid" in the mode data, the general followings
        // command runs instead.
        const std::int64_t listed = service::int_at(shell_.mode_data, "mid", 0);
        if (shell_.mode == modes::kFollowings && listed != 0)
          lists->_show_followings_list(listed, 1);
        else
          lists->on_show_followings();
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("取消关注失败：" + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

namespace {

// The follow flow shared by user rows and streamers.
void follow(Shell& shell, std::function<void()> refocus, std::int64_t mid, const std::string& name,
            const std::string& question_title) {
  // Refusal, success and failure all end in `refocus`, so callers need not restore the focus
  // themselves once they have called this.
  if (!shell.dialogs ||
      !shell.dialogs->ask_ok_cancel(shell.frame, u8("确定要关注：" + name + " 吗？"), u8(question_title))) {
    refocus();
    return;
  }
  auto client = shell.client;
  // The callbacks hold this pointer, not a copy, so the shell has to outlive the request. `name`
  // and `refocus` are copied, as the caller has returned by then.
  Shell* s = &shell;
  ui::run_in_background(
      shell.frame,
      [client, mid] {
        if (!client) throw service::BiliApiError("账号未登录");
        client->follow_user(mid, true);
      },
      [s, name, refocus] {
        s->show_info(u8("已关注 " + name), u8("关注成功"));
        refocus();
      },
      [s, refocus](const ui::WorkError& e) {
        s->show_error(u8("关注失败：" + e.message), u8("错误"));
        refocus();
      },
      shell.gate);
}

}  // namespace

// Checks the row and its id, then leaves the question, the request and the focus to `follow`.
void SocialFeature::do_follow(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const UserOfRow user = user_of(*row, "该UP主");
  if (user.mid == 0) {
    shell_.show_error(u8("无法获取用户ID，无法关注。"), u8("错误"));
    refocus_list();
    return;
  }
  follow(shell_, [this] { refocus_list(); }, user.mid, user.name, "关注UP主");
}

void SocialFeature::do_follow_streamer(std::int64_t uid, const std::string& uname) {
  // run_menu_command passes 0 when the row has no "uid", which is turned away here before any
  // question is asked.
  if (uid <= 0) {
    shell_.show_error(u8("无法获取用户ID，无法关注。"), u8("错误"));
    return;
  }
  follow(shell_, [this] { refocus_list(); }, uid, uname, "关注主播");
}

void SocialFeature::do_back() {
  // Backspace's own path: the navigation feature's key handler.
  if (!shell_.list || !shell_.list->on_key_down) return;
  // The event is built by hand and given straight to the handler instead of being posted to a
  // window, so it works wherever the focus is.
  wxKeyEvent back(wxEVT_KEY_DOWN);
  back.m_keyCode = WXK_BACK;
  shell_.list->on_key_down(back);
}

// ---- live rooms ------------------------------------------------------------------

void SocialFeature::copy_live_url(const Json& room_id) {
  const std::string url = social::live_room_link(room_id);
  if (url.empty()) {
    shell_.show_error(u8("无法获取直播间地址"), u8("错误"));
    return;
  }
  // The status claims a copy only when the clipboard could be opened.
  if (!social::put_text_on_clipboard(url)) return;
  const std::string status = "已复制直播间地址: " + url;
  // The same text is shown and spoken, so that a screen reader user hears the address too.
  shell_.set_status(u8(status));
  ui::speak_status(shell_.frame, status, ui::Heard::Result);
}

void SocialFeature::open_live_browser(const Json& room_id) {
  const std::string url = social::live_room_link(room_id);
  if (url.empty()) {
    shell_.show_error(u8("无法获取直播间地址"), u8("错误"));
    return;
  }
  open_url(url);
}

void SocialFeature::view_live_info(const Json& room_id, const std::string& uname) {
  // The room number must parse as a decimal id before the lookup starts; otherwise the user gets
  // an error and no request is made from here.
  auto id = social::decimal_id(room_id);
  if (!id) {
    shell_.show_error(u8("获取直播间信息失败: 房间号无效"), u8("错误"));
    return;
  }
  _show_live_room_info(*id, uname);
}

}  // namespace vorlent::app
