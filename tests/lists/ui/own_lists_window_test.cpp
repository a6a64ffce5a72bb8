// The account's own lists chosen from the main menu, against the fake
// service: the coin and like records' pages and statuses, and what each own
// list shows when its login check fails.
#include <wx/menu.h>

#include "support/list_window.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

struct OwnLists : ListWindow {
  // The menu entry with this label, chosen as the user chooses it.
  void choose_menu(const std::string& label) {
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    int id = wxNOT_FOUND;
    for (size_t i = 0; i < bar->GetMenuCount() && id == wxNOT_FOUND; ++i) id = bar->GetMenu(i)->FindItem(u8(label));
    ASSERT_NE(id, wxNOT_FOUND) << label;
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetEventObject(frame);
    frame->ProcessWindowEvent(ev);
  }
  void show_search_rows() {
    show_rows("search", {{{"title", "搜索结果"}, {"bvid", "BV1kept"}}}, {{"keyword", "k"}});
    put_cursor(0);
  }
};

}  // namespace

TEST_F(OwnLists, CoinAndLikeRecordsFillTheirColumnsAndSayHowMany) {
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  // A bare list of coin records; like records wrapped in an object.
  fake.get("/x/space/coin/video", Reply::sample("api.bilibili.com/x/space/coin/video.json"));
  fake.get("/x/space/like/video", Reply::sample("api.bilibili.com/x/space/like/video.json"));
  struct Case {
    const char* entry;
    const char* path;
    const char* mode;
    std::vector<std::string> columns;
    size_t rows;
    std::string status, first_third_cell;
    Json mode_data;
  } cases[] = {
      {"投币记录", "/x/space/coin/video", "coin_list", {"标题", "UP主", "投币数"}, 3, "投币记录 3 个,共 3 个", "1币",
       {{"pn", 1}, {"count", 3}}},
      // The real like reply has no count: the total is what came.
      {"点赞记录", "/x/space/like/video", "like_list", {"标题", "UP主", "点赞时间"}, 2, "点赞记录 2 个,共 2 个", "",
       {{"pn", 1}, {"count", 2}}},
  };
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    show_search_rows();
    choose_menu(c.entry);
    ASSERT_TRUE(wait_rows(c.rows));
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(shell().mode, c.mode);
    EXPECT_EQ(shell().mode_data, c.mode_data);
    EXPECT_EQ(column_titles(), c.columns);
    EXPECT_EQ(cell(0, 2), c.first_third_cell);
    EXPECT_EQ(shell().list->selected_index(), 0);
    auto asked = fake.requests_to(c.path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("vmid"), "293793435");
    EXPECT_EQ(asked[0].param("ps"), "50");
    // The list shown before was saved: Backspace brings it back.
    key(GDK_KEY_BackSpace);
    EXPECT_EQ(shell().mode, "search");
    ASSERT_EQ(shell().results.size(), 1u);
    EXPECT_EQ(cell(0, 0), "搜索结果");
  }
  EXPECT_TRUE(dialogs->boxes.empty());
}

// The list's accessible name is the short title of the list it shows,
// never the status its rows came with, nor a busy or idle status; going
// back, the title of the list that comes back, whatever its restorer says.
TEST_F(OwnLists, TheListIsNamedByTheListItShows) {
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  fake.get("/x/space/coin/video", Reply::sample("api.bilibili.com/x/space/coin/video.json"));
  serve_web_batches();
  ASSERT_TRUE(open(false));
  EXPECT_EQ(list_name(), "结果列表");
  frame->lists()._load_home_first();
  ASSERT_TRUE(wait_rows(3));
  ASSERT_TRUE(pump_until([&] { return !shell().loading; }));
  EXPECT_EQ(status(), "首页已加载：3 条");
  EXPECT_EQ(list_name(), "首页");
  key(GDK_KEY_l, kCtrl);
  ASSERT_EQ(shell().mode, "live_menu");
  EXPECT_EQ(status(), "直播菜单 - 按回车选择，按Backspace返回");
  EXPECT_EQ(list_name(), "直播菜单");
  choose_menu("投币记录");
  // While the list loads it keeps the name of the list it replaces.
  EXPECT_EQ(status(), "正在加载投币记录...");
  EXPECT_EQ(list_name(), "直播菜单");
  ASSERT_TRUE(pump_until([&] { return shell().mode == "coin_list" && shell().results.size() == 3; }));
  EXPECT_EQ(status(), "投币记录 3 个,共 3 个");
  EXPECT_EQ(list_name(), "投币记录");
  shell().set_busy(true);
  shell().set_busy(false);
  shell().set_status(u8("正在获取视频信息..."));
  EXPECT_EQ(list_name(), "投币记录");
  key(GDK_KEY_BackSpace);
  ASSERT_EQ(shell().mode, "live_menu");
  EXPECT_EQ(status(), "直播菜单 - 按回车选择，按Backspace返回");
  EXPECT_EQ(list_name(), "直播菜单");
  key(GDK_KEY_BackSpace);
  ASSERT_EQ(shell().mode, "home");
  EXPECT_EQ(status(), "首页");
  EXPECT_EQ(list_name(), "首页");
}

// A list's name is said before its focused row each time it is shown, so
// every mode has one and it holds no count, instruction or status line.
TEST_F(OwnLists, EveryListModeHasAShortTitleOfItsOwn) {
  ASSERT_TRUE(open(false));
  ASSERT_FALSE(shell().modes.entries().empty());
  for (const auto& [mode, entry] : shell().modes.entries()) {
    SCOPED_TRACE(mode);
    const std::string title = shell().modes.title(mode, Json::object());
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(title.find_first_of("0123456789"), std::string::npos) << title;
    for (const char* part : {" - ", "按", "加载", "失败", "...", "…", "：", ","})
      EXPECT_EQ(title.find(part), std::string::npos) << title;
  }
}

TEST_F(OwnLists, ALoadThatFailsSaysSoAndKeepsTheMode) {
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  fake.get("/x/space/coin/video", Reply::envelope(-400, nullptr, "请求错误"));
  ASSERT_TRUE(open(false));
  show_search_rows();
  choose_menu("投币记录");
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty() && !shell().loading; }));
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].second, "错误");
  EXPECT_EQ(dialogs->boxes[0].first.rfind("加载投币记录失败: ", 0), 0u) << dialogs->boxes[0].first;
  EXPECT_EQ(status().rfind("加载投币记录失败: ", 0), 0u) << status();
  EXPECT_EQ(status().substr(status().size() - 3), "...");
  EXPECT_EQ(shell().mode, "coin_list");
  EXPECT_EQ(shell().mode_data, (Json{{"pn", 1}}));
  EXPECT_TRUE(shell().results.empty());
}

TEST_F(OwnLists, AFailedLoginCheckNamesTheListSetsItsModeAndKeepsTheRows) {
  struct Case {
    const char* entry;
    Reply nav;
    const char* mode;
    std::string status;  // the whole status line
    std::string box;     // empty: no box
  } cases[] = {
      {"投币记录", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "coin_list",
       "获取投币记录失败: 账号未登录...", "获取投币记录失败: 账号未登录"},
      {"点赞记录", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "like_list",
       "获取点赞记录失败: 账号未登录...", "获取点赞记录失败: 账号未登录"},
      {"我的追番", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "bangumi",
       "获取追番列表失败: 账号未登录...", "获取追番列表失败: 账号未登录"},
      {"我的专栏", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "articles",
       "获取文章列表失败: 账号未登录...", "获取文章列表失败: 账号未登录"},
      {"我的收藏夹", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "favorites",
       "获取用户信息失败: 账号未登录...", "获取用户信息失败: 账号未登录"},
      // The folders leave the box out for network errors; the others do not.
      {"我的收藏夹", Reply::status_only(412), "favorites", "获取用户信息失败: HTTP 412...", ""},
      {"我的专栏", Reply::status_only(412), "articles", "获取文章列表失败: HTTP 412...", "获取文章列表失败: HTTP 412"},
  };
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.status);
    dialogs->boxes.clear();
    fake.get("/x/web-interface/nav", c.nav);
    show_search_rows();
    const size_t asked = fake.count("/x/web-interface/nav");
    choose_menu(c.entry);
    ASSERT_TRUE(pump_until([&] { return shell().mode == c.mode; }, 5000)) << status();
    pump_until([&] { return fake.count("/x/web-interface/nav") > asked && !dialogs->boxes.empty(); }, 300);
    EXPECT_EQ(status(), c.status);
    if (c.box.empty()) {
      EXPECT_TRUE(dialogs->boxes.empty());
    } else {
      ASSERT_EQ(dialogs->boxes.size(), 1u);
      EXPECT_EQ(dialogs->boxes[0], std::make_pair(c.box, std::string("错误")));
    }
    // Nothing was pushed and the rows shown stay.
    EXPECT_TRUE(shell().history_stack.empty());
    ASSERT_EQ(shell().results.size(), 1u);
    EXPECT_EQ(cell(0, 0), "搜索结果");
    EXPECT_FALSE(shell().loading);
  }
}
