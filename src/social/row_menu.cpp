/*
 * Chooses the context menu for a row from the list's mode and the row's kind, and returns it as a
 * tree of labels and command names. row_menu tries the special cases in order and the first match
 * wins; rows that match none get video_menu. Two readings of the kind are used: plain_kind looks
 * at `type` alone, while full_kind can fall back to `item_type`.
 */
#include "social/row_menu.h"

namespace vorlent::social {

using service::Json;
using service::member;
using service::text_at;

namespace {

MenuEntry cmd(const char* label, const char* command) { return {label, command, {}}; }
// All fields stay empty, and the empty label is what marks a separator.
MenuEntry sep() { return {}; }
// The empty command together with a label is what makes submenu() true.
MenuEntry sub(const char* label, std::vector<MenuEntry> children) { return {label, "", std::move(children)}; }

std::vector<MenuEntry> video_menu(const std::string& mode, const Json& row) {
  std::vector<MenuEntry> out;
  out.push_back(sub("打开", {cmd("复制视频地址", "on_copy_url"), cmd("在浏览器打开", "on_open_in_browser")}));
  out.push_back(sub("视频信息", {cmd("查看详细信息", "on_view_info"), cmd("查看评论", "on_view_comments"),
                                 cmd("查看相关推荐", "on_view_related")}));
  std::vector<MenuEntry> toview{cmd("添加到稍后再看", "on_add_toview"), cmd("从稍后再看移除", "on_remove_toview")};
  if (mode == "toview") {
    toview.push_back(sep());
    toview.push_back(cmd("清空稍后再看…", "on_clear_toview_menu"));
  }
  out.push_back(sub("稍后再看", std::move(toview)));
  // In a wx menu the part of a label after the tab is the entry's shortcut key.
  std::vector<MenuEntry> video{cmd("点赞\tCtrl+Q", "on_like_video"), cmd("取消点赞", "on_unlike_video"), sep(),
                               cmd("投币\tCtrl+W", "on_coin_video"), sep(), cmd("收藏\tCtrl+E", "on_favorite_video")};
  if (mode == "favorites" || mode == "favorite_videos") video.push_back(cmd("取消收藏", "on_unfavorite_video"));
  video.push_back(sep());
  video.push_back(cmd("一键三连（点赞、投币、收藏）\tCtrl+R", "on_triple_support_video"));
  out.push_back(sub("视频操作", std::move(video)));
  const std::string kind = full_kind(row);
  // A row of another kind that carries a dynamic_id gets the dynamic commands too.
  if (kind == "dynamic" || !text_at(row, "dynamic_id").empty())
    out.push_back(sub("动态操作", {cmd("点赞动态", "on_like_dynamic"), cmd("取消点赞动态", "on_unlike_dynamic"), sep(),
                                   cmd("转发动态", "on_repost_dynamic")}));
  // Other kinds get no author submenu.
  if (kind == "video" || kind == "dynamic")
    out.push_back(sub("UP主", {cmd("查看作者空间", "on_view_author"), sep(), cmd("查看UP主信息", "on_show_author_info")}));
  out.push_back(sep());
  out.push_back(sub("下载", {cmd("下载", "on_download_video"), cmd("批量下载", "on_batch_download")}));
  return out;
}

}  // namespace

std::string plain_kind(const Json& row) {
  const Json& type = member(row, "type");
  if (type.is_null()) return "video";
  return service::as_text(type);
}

// An empty `type` falls through here but not in plain_kind. With an empty `type` and `item_type`
// "live_room", this gives "live_room" and plain_kind gives an empty text.
std::string full_kind(const Json& row) {
  std::string type = text_at(row, "type");
  if (!type.empty()) return type;
  std::string item_type = text_at(row, "item_type");
  return item_type.empty() ? "video" : item_type;
}

std::optional<std::vector<MenuEntry>> row_menu(const std::string& mode, const Json& row) {
  if (mode == "category") return std::nullopt;
  const std::string plain = plain_kind(row);
  // Decided before the row's kind is looked at, so a new folder can be made from any row of this
  // list; renaming and deleting need a folder row.
  if (mode == "favorites") {
    std::vector<MenuEntry> out{cmd("新建收藏夹", "on_create_favorite_folder")};
    if (text_at(row, "type") == "favorite_folder") {
      out.push_back(sep());
      out.push_back(cmd("重命名收藏夹", "on_rename_favorite_folder"));
      out.push_back(cmd("删除收藏夹", "on_delete_favorite_folder"));
    }
    return out;
  }
  // Has to come before the general "user" case below, which would offer to follow someone already
  // in the followings list.
  if (mode == "followings" && plain == "user")
    return std::vector<MenuEntry>{cmd("查看UP主详细信息", "do_view_info"), cmd("取消关注该UP主", "do_unfollow")};
  if (plain == "user_content_option") return std::vector<MenuEntry>{cmd("返回上级\tBackspace", "do_back")};
  if (plain == "user") return std::vector<MenuEntry>{cmd("关注该UP主", "do_follow")};
  // full_kind also finds a room that is named only in `item_type`; for such a row without a
  // `type`, plain_kind says "video".
  if (full_kind(row) == "live_room") {
    std::vector<MenuEntry> out{
        sub("打开", {cmd("复制直播间地址", "copy_live_url"), cmd("在浏览器打开", "open_live_browser")}),
        sub("直播间信息", {cmd("查看直播间信息", "view_live_info")})};
    // The streamer's commands need a user id, so they are left out when uid is missing or 0.
    if (service::int_at(row, "uid", 0) != 0)
      out.push_back(sub("主播", {cmd("查看主播空间", "on_view_author"), cmd("查看主播信息", "on_show_author_info"),
                                 cmd("关注主播", "do_follow_streamer")}));
    return out;
  }
  return video_menu(mode, row);
}

}  // namespace vorlent::social
