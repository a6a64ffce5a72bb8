// Which menu a row gets, entry by entry.
#include <gtest/gtest.h>

#include "social/row_menu.h"

using vorlent::service::Json;
using vorlent::social::MenuEntry;
using vorlent::social::row_menu;

namespace {

// The labels of a menu in order; submenus as "name[...]", separators "-".
std::string labels(const std::vector<MenuEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += " | ";
    if (e.separator())
      out += "-";
    else if (e.submenu())
      out += e.label + "[" + labels(e.children) + "]";
    else
      out += e.label;
  }
  return out;
}

// These are the blocks that full menus share, written in the form labels() gives. A tab and the
// shortcut after it belong to the label and are compared with it.
const std::string kOpen = "打开[复制视频地址 | 在浏览器打开]";
const std::string kInfo = "视频信息[查看详细信息 | 查看评论 | 查看相关推荐]";
const std::string kToview = "稍后再看[添加到稍后再看 | 从稍后再看移除]";
const std::string kVideoOps =
    "视频操作[点赞\tCtrl+Q | 取消点赞 | - | 投币\tCtrl+W | - | 收藏\tCtrl+E | - | 一键三连（点赞、投币、收藏）\tCtrl+R]";
const std::string kDynamicOps = "动态操作[点赞动态 | 取消点赞动态 | - | 转发动态]";
const std::string kUp = "UP主[查看作者空间 | - | 查看UP主信息]";
// Starts with a separator because the download submenu is set off from the entries before it at
// the top level.
const std::string kDownload = "- | 下载[下载 | 批量下载]";

struct Case {
  const char* name;
  std::string mode;
  Json row;
  std::string expected;  // empty: no menu
};

}  // namespace

TEST(RowMenu, EachCaseGivesItsEntriesInOrder) {
  // Mode and row decide together: the same user row offers unfollowing in the followings but
  // following in the followers. A streamer id of 0 removes the streamer submenu, and a dynamic id
  // on a plain video is enough to add the dynamic entries. Bangumi and multi-part rows have no
  // author submenu, while the to-view list and a folder's videos each add one removal entry to a
  // shared block.
  const std::vector<Case> cases = {
      {"folder row in the folder list", "favorites", {{"type", "favorite_folder"}, {"fid", 1}},
       "新建收藏夹 | - | 重命名收藏夹 | 删除收藏夹"},
      {"other row in the folder list", "favorites", {{"bvid", "BV1xx411c7mD"}}, "新建收藏夹"},
      {"user in the followings", "followings", {{"type", "user"}, {"mid", 5}}, "查看UP主详细信息 | 取消关注该UP主"},
      {"user in the followers", "followers", {{"type", "user"}, {"mid", 5}}, "关注该UP主"},
      {"user in search results", "search", {{"type", "user"}, {"mid", 5}}, "关注该UP主"},
      {"user-space choice row", "user_space", {{"type", "user_content_option"}}, "返回上级\tBackspace"},
      {"live room without streamer", "live", {{"item_type", "live_room"}, {"room_id", 1}, {"uid", 0}},
       "打开[复制直播间地址 | 在浏览器打开] | 直播间信息[查看直播间信息]"},
      {"live room with streamer", "live", {{"item_type", "live_room"}, {"room_id", 1}, {"uid", 9}},
       "打开[复制直播间地址 | 在浏览器打开] | 直播间信息[查看直播间信息] | 主播[查看主播空间 | 查看主播信息 | 关注主播]"},
      {"video", "home", {{"bvid", "BV1xx411c7mD"}},
       kOpen + " | " + kInfo + " | " + kToview + " | " + kVideoOps + " | " + kUp + " | " + kDownload},
      {"dynamic without id", "dynamics", {{"type", "dynamic"}},
       kOpen + " | " + kInfo + " | " + kToview + " | " + kVideoOps + " | " + kDynamicOps + " | " + kUp + " | " +
           kDownload},
      {"video carrying a dynamic id", "home", {{"bvid", "BV1xx411c7mD"}, {"dynamic_id", "77"}},
       kOpen + " | " + kInfo + " | " + kToview + " | " + kVideoOps + " | " + kDynamicOps + " | " + kUp + " | " +
           kDownload},
      {"bangumi row", "bangumi", {{"type", "bangumi"}},
       kOpen + " | " + kInfo + " | " + kToview + " | " + kVideoOps + " | " + kDownload},
      {"part of a multi-part video", "multipart_selection", {{"type", "multipart_selection"}},
       kOpen + " | " + kInfo + " | " + kToview + " | " + kVideoOps + " | " + kDownload},
      {"to-view list", "toview", {{"bvid", "BV1xx411c7mD"}},
       kOpen + " | " + kInfo + " | 稍后再看[添加到稍后再看 | 从稍后再看移除 | - | 清空稍后再看…] | " + kVideoOps +
           " | " + kUp + " | " + kDownload},
      {"a folder's videos", "favorite_videos", {{"bvid", "BV1xx411c7mD"}},
       kOpen + " | " + kInfo + " | " + kToview +
           " | 视频操作[点赞\tCtrl+Q | 取消点赞 | - | 投币\tCtrl+W | - | 收藏\tCtrl+E | 取消收藏 | - | "
           "一键三连（点赞、投币、收藏）\tCtrl+R] | " +
           kUp + " | " + kDownload},
      {"category list", "category", {{"type", "user"}}, ""},
  };
  for (const auto& c : cases) {
    auto menu = row_menu(c.mode, c.row);
    // No menu is an empty optional and not an empty list; the loop moves on here because there is
    // nothing to read labels from.
    if (c.expected.empty()) {
      EXPECT_FALSE(menu.has_value()) << c.name;
      continue;
    }
    // The menu is dereferenced next, so a missing one must end the test.
    ASSERT_TRUE(menu.has_value()) << c.name;
    EXPECT_EQ(labels(*menu), c.expected) << c.name;
  }
}

TEST(RowMenu, EmptyTypeIsNoVideoForTheAuthorEntries) {
  // An empty `type` stays empty for the plain kind, so no user case; the
  // full kind falls to "video" and the author submenu is offered.
  auto menu = row_menu("home", Json{{"type", ""}, {"bvid", "BV1xx411c7mD"}});
  ASSERT_TRUE(menu);
  // Only the start of the author submenu is looked for, as the full menu is already compared in
  // the table above.
  EXPECT_NE(labels(*menu).find("UP主["), std::string::npos);
  // A live room's `item_type` is read only when `type` is empty.
  auto live = row_menu("live", Json{{"type", ""}, {"item_type", "live_room"}, {"uid", "12"}});
  ASSERT_TRUE(live);
  // The three entries are open, room info and streamer; the third shows that a streamer id given
  // as text counts as well.
  EXPECT_EQ(live->size(), 3u);
}
