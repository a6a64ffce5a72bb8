// The context menu in the real window: the menu key opens it, keys choose
// an entry, and the user-row and live-room commands.
#include <gtk/gtk.h>

#include "menu_window.h"

using namespace vorlent;
using namespace vorlent::testing;

// Runs the whole path from the key to the request: the menu, the question, the post and the box
// with its result.
TEST_F(SocialWindow, MenuKeyOpensTheMenuAndKeysRunAnEntry) {
  fake.post("/x/relation/modify", Reply::envelope(0, nullptr));
  ASSERT_TRUE(open(false));
  show_rows("followers", {{{"type", "user"}, {"mid", 42}, {"title", "粉丝甲"}}});
  answers->answer_yes = true;
  put_cursor(0);
  bool shown = false;
  std::vector<std::string> labels;
  // Set up before the key press, since the callback has to be in place when the menu opens. It
  // reads the labels and then sends its keys to the menu itself.
  when_menu(social(), [&](wxMenu* menu) {
    shown = true;
    for (auto* item : menu->GetMenuItems()) labels.push_back(app::to_utf8(item->GetItemLabelText()));
    press_key_in_menu(menu, GDK_KEY_Down);
    press_key_in_menu(menu, GDK_KEY_Return);
  });
  key(GDK_KEY_Menu);
  // Two boxes are due: the question, answered with yes, and the result once the service has
  // replied.
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() >= 2; }));
  EXPECT_TRUE(shown);
  EXPECT_EQ(labels, (std::vector<std::string>{"关注该UP主"}));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"关注UP主: 确定要关注：粉丝甲 吗？", "关注成功: 已关注 粉丝甲"}));
  auto req = fake.requests_to("/x/relation/modify");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].param("fid"), "42");
  // act "1" follows a user; "2", in the unfollow test below, ends it.
  EXPECT_EQ(req[0].param("act"), "1");
}

// Shift+F10 is the Menu key's twin: both open the first selected row's menu.
TEST_F(SocialWindow, MenuKeyAndShiftF10OpenTheRowMenu) {
  ASSERT_TRUE(open(false));
  show_rows("followers", {{{"type", "user"}, {"mid", 42}, {"title", "粉丝甲"}}});
  struct Case {
    unsigned keyval;
    int mods;
    const char* name;
  } cases[] = {{GDK_KEY_Menu, kNone, "Menu"}, {GDK_KEY_F10, kShift, "Shift+F10"}};
  // Each round sets the cursor again and registers a new callback, so both keys start from the
  // same state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_cursor(0);
    std::vector<std::string> labels;
    bool on_first_entry = false;
    when_menu(social(), [&](wxMenu* menu) {
      for (auto* item : menu->GetMenuItems()) labels.push_back(app::to_utf8(item->GetItemLabelText()));
      // Opened on its first entry, which a screen reader says at once.
      GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu->m_menu));
      on_first_entry = selected && selected == menu->FindItemByPosition(0)->GetMenuItem();
      press_key_in_menu(menu, GDK_KEY_Escape);
    });
    key(c.keyval, c.mods);
    // Waits for the menu to be closed as well as read; otherwise the next key would go to a menu
    // that is still open.
    ASSERT_TRUE(pump_until([&] { return !labels.empty() && !social().open_menu(); }));
    EXPECT_EQ(labels, (std::vector<std::string>{"关注该UP主"}));
    EXPECT_TRUE(on_first_entry);
    EXPECT_TRUE(dialogs->boxes.empty());
    stop_pending_timers();
  }
  // Without a selected row neither key opens one.
  bool shown = false;
  when_menu(social(), [&](wxMenu* menu) {
    shown = true;
    press_key_in_menu(menu, GDK_KEY_Escape);
  });
  // The list keeps the focus, so the keys do reach it, and only the missing selection is left as
  // the reason for no menu.
  shell().list->set_focus();
  shell().list->unselect_all();
  pump(50);
  key(GDK_KEY_Menu);
  key(GDK_KEY_F10, kShift);
  pump(300);
  EXPECT_FALSE(shown);
}

TEST_F(SocialWindow, NoMenuInTheCategoryListNorWithoutARow) {
  ASSERT_TRUE(open(false));
  show_rows("category", {{{"title", "动画"}, {"item_type", "category"}}});
  bool shown = false;
  when_menu(social(), [&](wxMenu* menu) {
    shown = true;
    press_key_in_menu(menu, GDK_KEY_Escape);
  });
  // Row 0 exists but is a category, which has no menu. Row 5 lies beyond the single row and must
  // be ignored.
  social().on_list_right_click2(0);
  social().on_list_right_click2(5);
  pump(200);
  EXPECT_FALSE(shown);
}

TEST_F(SocialWindow, UnfollowReloadsTheFollowingsShown) {
  fake.post("/x/relation/modify", Reply::envelope(0, nullptr));
  fake.get("/x/relation/followings", Reply::envelope(0, {{"list", Json::array()}, {"total", 0}}));
  ASSERT_TRUE(open(false));
  // The list shown is page 3 of user 9's followings. The reload below has to keep that user but
  // start from page 1.
  show_rows("followings", {{{"type", "user"}, {"mid", 42}, {"uname", "关注甲"}}}, {{"mid", 9}, {"page", 3}});
  // With the answer no, the question is the only box and nothing is posted. The second try,
  // answered yes, adds its own question and the result, three boxes in all.
  answers->answer_yes = false;
  social().do_unfollow(0);
  pump(150);
  EXPECT_EQ(fake.count("/x/relation/modify"), 0u);
  answers->answer_yes = true;
  social().do_unfollow(0);
  ASSERT_TRUE(wait_boxes(3));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"确认取消关注: 确定要取消关注：关注甲 吗？",
                                                     "确认取消关注: 确定要取消关注：关注甲 吗？",
                                                     "取消关注成功: 已取消关注 关注甲"}));
  EXPECT_EQ(fake.requests_to("/x/relation/modify")[0].param("act"), "2");
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/relation/followings") == 1; }));
  auto req = fake.requests_to("/x/relation/followings");
  EXPECT_EQ(req[0].param("vmid"), "9");
  EXPECT_EQ(req[0].param("pn"), "1");

  // A failure names the service's text, and the list stays.
  fake.post("/x/relation/modify", Reply::envelope(22001, nullptr, "不能对自己进行此操作"));
  // This row has neither a title nor a uname, so the question falls back to "该UP主".
  show_rows("followers", {{{"type", "user"}, {"mid", 42}}});
  social().do_follow(0);
  // Three boxes came before; the question and the error make five, and boxes_since(3) returns just
  // those two.
  ASSERT_TRUE(wait_boxes(5));
  auto got = boxes_since(3);
  EXPECT_EQ(got[0], "关注UP主: 确定要关注：该UP主 吗？");
  EXPECT_EQ(got[1].rfind("错误: 关注失败：", 0), 0u);
  EXPECT_NE(got[1].find("不能对自己进行此操作"), std::string::npos);
  EXPECT_EQ(shell().results.size(), 1u);
}

TEST_F(SocialWindow, LiveRoomCommandsOnABuiltRow) {
  fake.on("GET", "api.live.bilibili.com", "/room/v1/Room/get_info",
          Reply::envelope(0, {{"title", "深夜电台"}, {"area_name", "聊天室"}, {"parent_area_name", "娱乐"},
                              {"live_status", 1}, {"online", 12345}, {"attention", 7}, {"live_time", "2024-05-01 20:00:00"},
                              {"uid", 99}, {"tags", "音乐"}, {"description", "你好"}}));
  ASSERT_TRUE(open(false));
  // The service's reply has no name for the host, so "主播" in the info box comes from this row's
  // uname. The other details, such as the area and the tags, come from the reply.
  const Json room = {{"item_type", "live_room"}, {"room_id", 6}, {"uid", 99}, {"uname", "电台主播"}, {"title", "深夜电台"}};
  show_rows("live", {room});
  ASSERT_TRUE(social().run_menu_command("copy_live_url", 0, room));
  EXPECT_EQ(clipboard_text(), "https://live.bilibili.com/6");
  EXPECT_EQ(status(), "已复制直播间地址: https://live.bilibili.com/6");
  ASSERT_TRUE(social().run_menu_command("open_live_browser", 0, room));
  EXPECT_EQ(browser_urls, (std::vector<std::string>{"https://live.bilibili.com/6"}));
  ASSERT_TRUE(social().run_menu_command("view_live_info", 0, room));
  // Checked before any events run: the waiting text is set within the command, and "就绪" replaces
  // it once the info has been shown.
  EXPECT_EQ(status(), "正在获取直播间信息...");
  ASSERT_TRUE(wait_boxes(1));
  auto got = boxes_since();
  // The number of viewers gets thousands separators, 12345 becoming "12,345", and live_status 1
  // reads as "直播中".
  EXPECT_EQ(got[0],
            "直播间信息 - 深夜电台: 直播间标题: 深夜电台\n主播: 电台主播\n状态: 直播中\n分区: 娱乐 - 聊天室\n人气: 12,345\n"
            "关注数: 7\n开播时间: 2024-05-01 20:00:00\n房间号: 6\n主播UID: 99\n标签: 音乐\n\n简介:\n你好");
  EXPECT_EQ(status(), "就绪");
  EXPECT_EQ(fake.requests_to("/room/v1/Room/get_info")[0].param("room_id"), "6");

  // A counter that is no number takes the error path.
  fake.on("GET", "api.live.bilibili.com", "/room/v1/Room/get_info", Reply::envelope(0, {{"online", "很多"}}));
  social()._show_live_room_info(6, "电台主播");
  ASSERT_TRUE(wait_boxes(2));
  EXPECT_EQ(boxes_since(1)[0].rfind("错误: 获取直播间信息失败: ", 0), 0u);
}

TEST_F(SocialWindow, LinksAreCopiedAndOpened) {
  ASSERT_TRUE(open(false));
  // One row for each way to a link: an aid gives an "av" address, a dynamic takes the bvid of the
  // video inside it, and a bvid that is not well formed gives none.
  show_rows("home", {{{"title", "a"}, {"aid", 170001}},
                     {{"type", "dynamic"}, {"video_info", {{"bvid", "BV1xx411c7mD"}}}},
                     {{"title", "坏"}, {"bvid", "BV1 javascript:"}}});
  social().on_copy_url(0);
  EXPECT_EQ(clipboard_text(), "https://www.bilibili.com/video/av170001");
  EXPECT_EQ(status(), "已复制: https://www.bilibili.com/video/av170001");
  social().on_copy_url(1);
  EXPECT_EQ(clipboard_text(), "https://www.bilibili.com/video/BV1xx411c7mD");
  EXPECT_EQ(status(), "动态地址已复制");
  social().on_open_in_browser(1);
  EXPECT_EQ(status(), "已在浏览器打开动态: https://www.bilibili.com/video/BV1xx411c7mD");
  // Neither command may act on the malformed id: each shows an error box, the browser list keeps
  // its single entry and the clipboard still holds the link copied from row 1.
  social().on_copy_url(2);
  social().on_open_in_browser(2);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"错误: 无法获取视频地址", "错误: 无法获取视频地址"}));
  EXPECT_EQ(browser_urls, (std::vector<std::string>{"https://www.bilibili.com/video/BV1xx411c7mD"}));
  EXPECT_EQ(clipboard_text(), "https://www.bilibili.com/video/BV1xx411c7mD");
}
