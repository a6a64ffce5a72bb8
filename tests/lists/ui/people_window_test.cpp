// Categories, ranking and the season rows in the real window, by keys.
#include "support/list_window.h"

#include "lists/ui/categories.h"

using namespace vorlent;
using namespace vorlent::testing;

TEST_F(ListWindow, CategoriesWalkToSeasonIndexAndBack) {
  fake.get("/pgc/season/index/result", Reply::sample("api.bilibili.com/pgc/season/index/result.json"));
  ASSERT_TRUE(open(false));
  auto& s = shell();
  frame->lists().on_show_categories();
  ASSERT_EQ(s.results.size(), 23u);
  EXPECT_EQ(cell(0, 0), "推荐");
  EXPECT_EQ(cell(3, 0), "番剧");
  // The sub-categories replace the list at once, without a request, so the row count can be
  // checked right after the key.
  put_cursor(3);
  key(GDK_KEY_Return);
  ASSERT_EQ(s.results.size(), 4u);
  EXPECT_EQ(cell(0, 0), "完结动画");
  put_cursor(0);
  key(GDK_KEY_Return);
  // Rows alone prove little, since the four sub-categories were in the list a moment ago; the
  // cleared loading flag is needed too.
  ASSERT_TRUE(pump_until([&] { return !s.results.empty() && !s.loading; }, 5000));
  EXPECT_EQ(s.mode, "category_videos");
  auto req = fake.requests_to("/pgc/season/index/result");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].param("st"), "1");
  EXPECT_EQ(req[0].param("order"), "2");
  EXPECT_EQ(req[0].param("pagesize"), "30");
  EXPECT_EQ(s.results[0]["type"], "pgc");
  // The season rows show placeholders for the date and the length.
  EXPECT_EQ(cell(0, 2), "未知时间");
  EXPECT_EQ(cell(0, 3), "--:--");

  // A season row ends in a message: no request, no page opened.
  dialogs->boxes.clear();
  // Counted after the season index has loaded, so that any increase would come from the Return on
  // the row.
  const size_t before = fake.requests().size();
  put_cursor(0);
  key(GDK_KEY_Return);
  pump(200);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_NE(dialogs->boxes[0].first.find("整季"), std::string::npos);
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_TRUE(browser_urls.empty());

  // Each Backspace restores the list above with the row it was left from: 完结动画 at 0, then 番剧 at 3
  // among the 23 categories.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "category");
  EXPECT_EQ(cell(0, 0), "完结动画");
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "番剧 - 子分类列表");
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.results.size(), 23u);
  EXPECT_EQ(s.list->selected_index(), 3);
}

TEST_F(ListWindow, OrdinaryCategoryPagesToItsTotal) {
  int served = 0;
  fake.on("GET", "api.bilibili.com", "/x/web-interface/newlist", [&served](const LoggedRequest& r) {
    int pn = std::stoi(r.param("pn"));
    Json archives = Json::array();
    // Pages of 30, 30 and 15 add up to the 75 in the reply's count.
    int n = pn < 3 ? 30 : 15;
    // The page number goes into the bvid, so ids never repeat across pages: row 5 of page 2 is
    // BV1205. Shared ids could be taken for repeats and spoil the row counts.
    for (int i = 0; i < n; ++i)
      archives.push_back({{"bvid", "BV1" + std::to_string(pn * 100 + i)}, {"title", "v"}, {"pubdate", 1700000000},
                          {"duration", 3725}, {"owner", {{"name", "up"}}}});
    ++served;
    return Reply::json({{"code", 0}, {"data", {{"archives", archives}, {"page", {{"count", 75}}}}}});
  });
  ASSERT_TRUE(open(false));
  frame->lists()._load_category_videos(51, "资讯", 1, false);
  ASSERT_TRUE(wait_rows(30));
  // 3725 seconds is 62 minutes and 5 seconds; the minutes run past 59 instead of turning into
  // hours.
  EXPECT_EQ(cell(0, 3), "62:05");
  EXPECT_EQ(fake.requests_to("/x/web-interface/newlist")[0].param("rid"), "51");
  // Each call waits for its rows before the next one, so no call is made while a page is still
  // loading.
  nav()._load_more();
  ASSERT_TRUE(wait_rows(60));
  nav()._load_more();
  ASSERT_TRUE(wait_rows(75));
  nav()._load_more();
  pump(200);
  // The fourth call finds all 75 rows loaded and changes the status without asking the service, so
  // served stays at 3.
  EXPECT_EQ(status(), "已加载全部视频");
  EXPECT_EQ(served, 3);
}

TEST_F(ListWindow, RankingTwiceStacksTwiceAndReselectsTheRegion) {
  fake.get("/x/web-interface/ranking/v2", Reply::sample("api.bilibili.com/x/web-interface/ranking/v2.json"));
  ASSERT_TRUE(open(false));
  auto& s = shell();
  show_rows("related", {{{"title", "之前的列表"}}});
  // Taken after show_rows, so the differences below count just what the menus and the ranking
  // push.
  const size_t depth = s.history_stack.size();
  frame->lists().on_ranking_menu();
  // Opening the menu from the menu itself pushes again, unlike an own list reloaded in its own
  // mode.
  frame->lists().on_ranking_menu();
  EXPECT_EQ(s.history_stack.size(), depth + 2);
  EXPECT_EQ(cell(0, 0), "全站排行榜");
  put_cursor(2);
  key(GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return s.results.size() == 14; }, 5000)) << status() << " " << fake.requests().size();
  EXPECT_EQ(s.mode, "ranking");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "播放量"}));
  EXPECT_EQ(cell(0, 2), "115.7万");
  // Opening the ranking pushed the second menu, making depth + 3. The three Backspaces lead to the
  // second menu with its row 2 selected, then to the first menu at depth + 1, then to the earlier
  // list at depth.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "ranking_menu");
  EXPECT_EQ(s.list->selected_index(), 2);
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "ranking_menu");
  EXPECT_EQ(s.history_stack.size(), depth + 1);
  key(GDK_KEY_BackSpace);  // the list before both menus
  EXPECT_EQ(s.history_stack.size(), depth);
}
