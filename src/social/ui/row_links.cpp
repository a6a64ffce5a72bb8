// Page links of a row on the clipboard and in the browser, the video and
// live-room details, the comments opener and the author's space.
#include <wx/utils.h>

#include "app/shell/ports/lists_port.h"
#include "app/shell/ports/playback_port.h"
#include "common/log.h"
#include "ui/announcer.h"
#include "service/bili_api.h"
#include "social/detail_texts.h"
#include "social/row_links.h"
#include "social/ui/clipboard.h"
#include "social/ui/social_feature.h"
#include "social/ui/video_info_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

namespace {

// Why a row has no link: an error box or a notice.
void show_link_box(Shell& shell, const social::LinkOutcome& link) {
  if (link.box_is_error)
    shell.show_error(u8(link.box), u8(link.box_title));
  else
    shell.show_info(u8(link.box), u8(link.box_title));
}

}  // namespace

void SocialFeature::open_url(const std::string& url) {
  if (auto* playback = shell_.ports.find<PlaybackPort>()) {
    playback->open_in_browser(url);
    return;
  }
  // Reached when no playback port is registered. Nothing is returned to the caller, so a browser
  // that fails to start is noted in the log.
  if (!wxLaunchDefaultBrowser(u8(url))) log_warning("browser did not start");
}

// A row without a link and a clipboard that cannot be written each end in a box and a refocus.
// Success opens no window, so the focus has not moved and needs no repair.
void SocialFeature::on_copy_url(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  social::LinkOutcome link = social::row_link(*row, true);
  if (!link.ok()) {
    show_link_box(shell_, link);
    return refocus_list();
  }
  // Comes before the status text, so a copy is announced only after the clipboard has taken the
  // link.
  if (!social::put_text_on_clipboard(link.url)) {
    shell_.show_error(u8("无法打开剪贴板"), u8("错误"));
    return refocus_list();
  }
  shell_.set_status(u8(link.status));
  // No box appears on success, so the status text is spoken as well; otherwise a screen reader
  // user might not learn that the copy worked.
  ui::speak_status(shell_.frame, link.status, ui::Heard::Result);
}

// The same steps as on_copy_url, with the other value of row_link's flag and the browser as the
// target. The status text comes from the link outcome, not from the launch.
void SocialFeature::on_open_in_browser(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  social::LinkOutcome link = social::row_link(*row, false);
  if (!link.ok()) {
    show_link_box(shell_, link);
    return refocus_list();
  }
  open_url(link.url);
  shell_.set_status(u8(link.status));
}

void SocialFeature::on_view_info(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  // With neither id there is nothing to ask the service for, so this ends before the status
  // changes to loading.
  if (!ids.any()) {
    shell_.show_error(u8("无法获取视频ID"), u8("错误"));
    return refocus_list();
  }
  // Set before the worker starts; both callbacks have to replace it, or the loading text would
  // stay.
  shell_.set_status(u8("正在获取视频信息..."));
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, ids]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->get_video_info(ids.given_bvid(), ids.given_aid());
      },
      [this](Json info) {
        // The status changes while the dialog is open.
        shell_.safe_call_after([this] { shell_.set_status(u8("就绪")); });
        // Blocks until the dialog is closed, which is why the status reset was queued before this
        // call and not written after it.
        show_video_info_dialog(info);
      },
      [this](const ui::WorkError& e) {
        shell_.set_status(u8("就绪"));
        shell_.show_error(u8("获取视频信息失败: " + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

// The inner scope destroys the dialog first, so the focus goes back to the list when no modal
// window is left to hold it.
void SocialFeature::show_video_info_dialog(const Json& info) {
  {
    social::VideoInfoDialog dialog(shell_.frame, info);
    dialog.ShowModal();
  }
  refocus_list();
}

// The comments window is opened by aid. A row that has one opens it at once; a row with only a
// bvid needs a request for the video's details first.
void SocialFeature::on_view_comments(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  // Copied now, because the callback runs after the row pointer may have gone stale.
  std::string title = service::text_at(*row, "title");
  if (!ids.any()) {
    shell_.show_error(u8("无法获取视频ID"), u8("错误"));
    return refocus_list();
  }
  if (ids.aid != 0) {
    show_comments_dialog(ids.aid, title.empty() ? "视频" : title);
    return;
  }
  shell_.set_status(u8("正在获取视频信息..."));
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, ids]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        // The aid is known to be 0 at this point, so the bvid alone identifies the video.
        return client->get_video_info(ids.given_bvid(), std::nullopt);
      },
      [this, title](Json info) {
        shell_.set_status(u8("就绪"));
        std::string t = service::text_at(info, "title");
        // The service's title wins, then the row's, then the plain word "视频", so the window never
        // gets an empty title.
        if (t.empty()) t = title.empty() ? "视频" : title;
        const std::int64_t aid = service::int_at(info, "aid", 0);
        // A reply without an aid is a failure of its own: the call succeeded, but there is nothing
        // to open the comments with.
        if (aid == 0) {
          shell_.show_error(u8("获取视频信息失败: 无法获取视频aid"), u8("错误"));
          return refocus_list();
        }
        show_comments_dialog(aid, t);
      },
      [this](const ui::WorkError& e) {
        shell_.set_status(u8("就绪"));
        shell_.show_error(u8("获取视频信息失败: " + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

void SocialFeature::_show_live_room_info(std::int64_t room_id, const std::string& uname) {
  shell_.set_status(u8("正在获取直播间信息..."));
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, room_id, uname]() -> std::pair<std::string, std::string> {
        if (!client) throw service::BiliApiError("账号未登录");
        Json info = client->get_live_room_info(room_id);
        // Both texts are built on the worker, the body first and the box title second, so the
        // callback has nothing to do but show them.
        return {social::live_room_text(info, room_id, uname), social::live_room_title(info)};
      },
      [this](std::pair<std::string, std::string> box) {
        // Reset ahead of the box, so the status does not go on saying that data is being fetched
        // while the box is open.
        shell_.set_status(u8("就绪"));
        shell_.show_info(u8(box.first), u8(box.second));
        refocus_list();
      },
      [this](const ui::WorkError& e) {
        shell_.set_status(u8("就绪"));
        shell_.show_error(u8("获取直播间信息失败: " + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

// Tries the ids the row carries and falls back to asking for the video's owner. The first way
// needs no request here and hands the index on; the second has to build a user record itself.
void SocialFeature::on_view_author(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  auto* lists = shell_.ports.find<ListsPort>();
  std::int64_t mid = social::decimal_id(service::member(*row, "mid")).value_or(0);
  // Some rows carry the id under "uid". A missing or unreadable value becomes 0 in both reads, so
  // 0 after this line means that the row names no author.
  if (mid == 0) mid = social::decimal_id(service::member(*row, "uid")).value_or(0);
  if (mid != 0) {
    if (lists)
      lists->_show_user_content_in_main_list(idx);
    else
      not_implemented("_show_user_content_in_main_list");
    return;
  }
  const auto ids = social::video_ids_of(*row);
  if (!ids.any()) {
    shell_.show_error(u8("无法获取作者信息"), u8("错误"));
    return refocus_list();
  }
  // Read from the row now, for use when the service sends no owner name. The order is author,
  // uname, title.
  std::string fallback = service::text_at(*row, "author");
  if (fallback.empty()) fallback = service::text_at(*row, "uname");
  if (fallback.empty()) fallback = service::text_at(*row, "title");
  shell_.set_status(u8("正在获取作者信息..."));
  auto client = shell_.client;
  // Compared in the callback, because idx has a meaning only within the load of the list it came
  // from.
  const std::uint64_t generation = shell_.list_generation;
  ui::run_in_background(
      shell_.frame,
      [client, ids]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->get_video_info(ids.given_bvid(), ids.given_aid());
      },
      [this, idx, fallback, generation](Json info) {
        const Json& owner = service::member(info, "owner");
        const std::int64_t author = social::decimal_id(service::member(owner, "mid")).value_or(0);
        if (author == 0) {
          shell_.show_error(u8("无法获取作者信息"), u8("错误"));
          shell_.set_status(u8("就绪"));
          return refocus_list();
        }
        std::string name = service::text_at(owner, "name");
        if (name.empty()) name = fallback;
        // A list replaced meanwhile has no acted row to stand for.
        if (shell_.list_generation != generation || !row_at(idx)) {
          // Ends quietly, without a box or a refocus: the user has moved on, and idx may now
          // belong to an unrelated row.
          shell_.set_status(u8("就绪"));
          return;
        }
        // The space says what it shows in the status; "就绪" there would
        // take away the one line that tells the reader what to pick.
        if (auto* l = shell_.ports.find<ListsPort>()) {
          // The row has no author id of its own, so a small user record made from the fetched id
          // and name goes along with the index.
          l->_show_user_content_for(idx, Json{{"type", "user"}, {"mid", author}, {"title", name}});
        } else {
          not_implemented("_show_user_content_in_main_list");
          shell_.set_status(u8("就绪"));
        }
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取作者信息失败: " + e.message), u8("错误"));
        shell_.set_status(u8("就绪"));
        refocus_list();
      },
      shell_.gate);
}

}  // namespace vorlent::app
