// Lists walked the way a user walks them, in the real window against the
// fake service: paging to the end, Backspace, a removal racing a reload.
#include "support/list_window.h"

namespace vorlent::testing {
namespace {

const char* kFollowings = "/x/relation/followings";
const char* kFans = "/x/relation/fans";

// `total` users in pages of 20; pages past them are empty.
Reply users_page(const LoggedRequest& r, int total, int said_total) {
  int pn = std::stoi(r.param("pn"));
  Json list = Json::array();
  // With a total of 45, page 3 runs from 40 to min(45, 60) and gives five users; page 4 would
  // start at 60, past the end, and give an empty list.
  for (int i = (pn - 1) * 20; i < std::min(total, pn * 20); ++i)
    list.push_back({{"mid", 1000 + i}, {"uname", "用户" + std::to_string(i)}, {"sign", ""}, {"mtime", 0}});
  // The total in the reply is a separate argument, so a reply can promise more users than the
  // pages ever hold.
  return Reply::envelope(0, {{"list", list}, {"total", said_total}});
}

// The two routes end in different ways. Followings hand out the 45 they announce, so paging can
// stop by count; followers hand out 20 of an announced 60, so that only an empty page can end it.
struct FollowPaging : ListWindow {
  void SetUp() override {
    ListWindow::SetUp();
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
    fake.on("GET", "api.bilibili.com", kFollowings, [](const LoggedRequest& r) { return users_page(r, 45, 45); });
    // More followers are said than the service hands out.
    fake.on("GET", "api.bilibili.com", kFans, [](const LoggedRequest& r) { return users_page(r, 20, 60); });
  }
};

TEST_F(FollowPaging, FollowingsPageToTheirTotalThenAskNothing) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  frame->lists().on_show_followings();
  ASSERT_TRUE(wait_rows(20));
  EXPECT_EQ(s.mode, "followings");
  EXPECT_EQ(status(), "我的关注 20/45 个");
  // The users are served with an empty sign and an mtime of 0; both cells show a fallback text
  // instead of a blank or a 1970 date.
  EXPECT_EQ(cell(0, 1), "这个人很懒,什么都没有写");
  EXPECT_EQ(cell(0, 2), "未知");
  EXPECT_EQ(fake.requests_to(kFollowings)[0].param("vmid"), "293793435");

  down_on_last_row();
  ASSERT_TRUE(wait_rows(40));
  EXPECT_EQ(status(), "我的关注 40/45 个");
  down_on_last_row();
  ASSERT_TRUE(wait_rows(45));
  EXPECT_EQ(status(), "我的关注 45/45 个");
  std::vector<std::string> pages;
  for (const auto& r : fake.requests_to(kFollowings)) pages.push_back(r.param("pn"));
  // 20 + 20 + 5 reaches 45 in three requests, in order and with no page asked twice.
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));

  down_on_last_row();
  // Nothing should happen here, so there is no condition to wait for; the pause gives a wrong
  // fourth request time to reach the fake service.
  pump(300);
  EXPECT_EQ(fake.requests_to(kFollowings).size(), 3u);
  EXPECT_EQ(s.results.size(), 45u);
}

TEST_F(FollowPaging, FollowersStopAtTheFirstEmptyPageWhateverTheTotalSays) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  frame->lists().on_show_followers();
  ASSERT_TRUE(wait_rows(20));
  EXPECT_EQ(s.mode, "followers");
  EXPECT_EQ(status(), "我的粉丝 20/60 个");

  down_on_last_row();
  // The empty page adds no rows, so wait_rows cannot tell when it has arrived. The second request
  // together with the cleared loading flag can.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kFans).size() == 2 && !s.loading; }, 5000));
  pump(100);
  EXPECT_EQ(fake.requests_to(kFans)[1].param("pn"), "2");
  // The announced 60 stays in the status even though 20 rows are all there is; the suffix is what
  // tells the user that the list has ended.
  EXPECT_EQ(status(), "我的粉丝 20/60 个 (已全部加载)");

  down_on_last_row();
  pump(300);
  // The end found by the empty page is remembered, so pressing Down again asks for nothing.
  EXPECT_EQ(fake.requests_to(kFans).size(), 2u);
  EXPECT_EQ(s.results.size(), 20u);
}

TEST_F(FollowPaging, RecommendedThenLoadMoreAsksHomeBatchTwo) {
  serve_web_batches();
  ASSERT_TRUE(open(false));
  frame->lists().on_show_categories();
  EXPECT_EQ(cell(0, 0), "推荐");
  put_cursor(0);
  key(GDK_KEY_Return);
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(shell().mode, "home");
  EXPECT_EQ(status(), "推荐视频");
  down_on_last_row();
  ASSERT_TRUE(wait_rows(6));
  std::vector<std::string> batches;
  // Entering through the category row has to count as batch 1. If it did not, the first load-more
  // would ask for batch 1 again and could bring the same videos.
  for (const auto& r : fake.requests_to(kWebFeed)) batches.push_back(r.param("fresh_idx"));
  EXPECT_EQ(batches, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace vorlent::testing

namespace vorlent::testing {
namespace {

const char* kUploads = "/x/space/wbi/arc/search";

TEST_F(ListWindow, UserSpaceUploadsPageToTheirTotalAndBackspaceWalksBack) {
  // The uploads path is a wbi one, so the fake service gets its keys before the window asks for a
  // page.
  fake.with_wbi_keys();
  // 45 uploads, 20 a page.
  fake.on("GET", "api.bilibili.com", kUploads, [](const LoggedRequest& r) {
    int pn = std::stoi(r.param("pn"));
    Json vlist = Json::array();
    for (int i = (pn - 1) * 20; i < std::min(45, pn * 20); ++i)
      vlist.push_back({{"title", "投稿" + std::to_string(i)}, {"bvid", "BV1up" + std::to_string(i)}, {"aid", 500 + i},
                       {"created", 1715946937}, {"length", "03:05"}});
    // The count is 45 on each page, while the pages themselves hold 20, 20 and 5 uploads.
    return Reply::envelope(0, {{"list", {{"vlist", vlist}}}, {"page", {{"count", 45}, {"pn", pn}}}});
  });
  ASSERT_TRUE(open(false));
  auto& s = shell();
  // The user sits at row 1, below a video, so that the last Backspace has to restore a selection
  // other than the default first row.
  show_rows("search", {{{"title", "视频"}, {"bvid", "BV1x"}}, {{"type", "user"}, {"title", "某人"}, {"mid", 3}}},
            {{"keyword", "某"}, {"search_type", "bili_user"}});
  put_cursor(1);
  key(GDK_KEY_Return);
  EXPECT_EQ(s.mode, "user_space");
  EXPECT_EQ(cell(0, 0), "ta的视频");
  EXPECT_EQ(cell(1, 0), "ta的合集");
  EXPECT_EQ(cell(2, 0), "ta的动态");
  EXPECT_EQ(status(), "某人 - 选择要查看的内容");
  EXPECT_EQ(list_name(), "某人的空间");

  put_cursor(0);
  key(GDK_KEY_Return);
  ASSERT_TRUE(wait_rows(20));
  EXPECT_EQ(status(), "某人的视频 20/45 个");
  EXPECT_EQ(list_name(), "某人的视频");
  EXPECT_EQ(cell(0, 1), "某人");  // no author in the reply: the user's name
  EXPECT_EQ(fake.requests_to(kUploads)[0].param("mid"), "3");
  for (size_t rows : {40u, 45u}) {
    down_on_last_row();
    ASSERT_TRUE(wait_rows(rows));
  }
  EXPECT_EQ(status(), "某人的视频 45/45 个");
  // Unlike the followings list, this one adds its suffix on the Down after the last page. It does
  // so without a request: the count below is still three.
  down_on_last_row();
  pump(200);
  EXPECT_EQ(status(), "某人的视频 45/45 个 (已全部加载)");
  EXPECT_EQ(list_name(), "某人的视频");
  EXPECT_EQ(fake.requests_to(kUploads).size(), 3u);

  // Loading pages two and three pushed nothing, so one Backspace leaves all 45 rows for the user's
  // menu and a second returns to the search. Each step selects the row that was entered from.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "user_space");
  EXPECT_EQ(cell(0, 0), "ta的视频");
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(list_name(), "某人的空间");
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "search");
  EXPECT_EQ(s.list->selected_index(), 1);
  EXPECT_EQ(list_name(), "搜索结果");
}

}  // namespace
}  // namespace vorlent::testing

namespace vorlent::testing {
namespace {

const char* kToview = "/x/v2/history/toview";
const char* kToviewDel = "/x/v2/history/toview/del";

// The number shows in the id, the bvid and the title alike, so a row can be followed through a
// reorder: entry 1 is BV1tv1 and 稍后1.
Json toview_entry(int n) {
  return {{"aid", 700 + n}, {"bvid", "BV1tv" + std::to_string(n)}, {"title", "稍后" + std::to_string(n)},
          {"owner", {{"name", "UP"}}}, {"pubdate", 1715946937}, {"duration", 65}};
}

TEST_F(ListWindow, ARemovalThatEndsAfterAReloadTakesOutOnlyItsVideo) {
  // The first list is 0 1 2; the reload after F5 comes back as 2 0 1.
  fake.on("GET", "api.bilibili.com", kToview,
          std::vector<Reply>{Reply::envelope(0, {{"list", {toview_entry(0), toview_entry(1), toview_entry(2)}}}),
                             Reply::envelope(0, {{"list", {toview_entry(2), toview_entry(0), toview_entry(1)}}})});
  // The delay holds the removal's answer back long enough for the F5 reload to finish first.
  fake.on("POST", "api.bilibili.com", kToviewDel, Reply::envelope(0).after(std::chrono::milliseconds(700)));
  ASSERT_TRUE(open(false));
  // The removal is a POST, and the service takes the bili_jct cookie as the csrf token for those.
  shell().client->set_cookies_from_dict({{"bili_jct", "csrf-token"}});
  auto& s = shell();
  frame->lists().on_view_toview();
  ASSERT_TRUE(wait_rows(3));
  // Row 1 is 稍后1 when Delete is pressed, but 稍后0 once the reload has come. A removal that
  // remembered the row number would take out the wrong video.
  put_cursor(1);
  key(GDK_KEY_Delete);  // removes 稍后1, held by the service
  key(GDK_KEY_F5);      // the reload arrives first, in another order
  // The first wait shows that the reordered list is in, the second that the removal has ended and
  // shortened it from three to two.
  ASSERT_TRUE(pump_until([&] { return cell(0, 0) == "稍后2"; }, 5000));
  ASSERT_TRUE(pump_until([&] { return s.results.size() == 2; }, 5000));
  ASSERT_EQ(fake.requests_to(kToviewDel).size(), 1u);
  EXPECT_EQ(fake.requests_to(kToviewDel)[0].param("bvid"), "BV1tv1");
  EXPECT_EQ(cell(0, 0), "稍后2");
  EXPECT_EQ(cell(1, 0), "稍后0");
  // The cells and the records behind them must lose the same entry, or Return would act on another
  // video than the one shown.
  EXPECT_EQ(s.results[1]["bvid"], "BV1tv0");
  EXPECT_EQ(s.list->row_count(), 2);
}

}  // namespace
}  // namespace vorlent::testing

namespace vorlent::testing {
namespace {

const char* kFolderVideos = "/x/v3/fav/resource/list";

TEST_F(ListWindow, AFolderOfFortyStopsAfterItsSecondPageAndSkipsARepeat) {
  // Page 2 repeats the last video of page 1, as a folder changed between the
  // two requests would; page 3 would be empty but must not be asked.
  fake.on("GET", "api.bilibili.com", kFolderVideos, [](const LoggedRequest& r) {
    int pn = std::stoi(r.param("pn"));
    Json medias = Json::array();
    // Page 2 holds entries 19 to 39, which is 21 with the repeat: 20 + 21 - 1 gives the 40 rows
    // expected below.
    int from = pn == 1 ? 0 : 19, to = pn == 1 ? 20 : 40;
    if (pn <= 2)
      for (int i = from; i < to; ++i)
        medias.push_back({{"id", 800 + i}, {"bvid", "BV1fav" + std::to_string(i)}, {"title", "收藏" + std::to_string(i)},
                          {"upper", {{"name", "UP"}}}, {"fav_time", 1715946937}, {"duration", 65}});
    // After page 2, has_more is false and the 40 distinct videos match media_count.
    return Reply::envelope(0, {{"info", {{"media_count", 40}}}, {"medias", medias}, {"has_more", pn < 2}});
  });
  ASSERT_TRUE(open(false));
  auto& s = shell();
  frame->lists()._show_favorite_videos_in_main_list_by_data({{"fid", 9}, {"title", "默认收藏夹"}});
  ASSERT_TRUE(wait_rows(20));
  EXPECT_EQ(s.mode, "favorite_videos");
  EXPECT_EQ(status(), "收藏夹: 默认收藏夹 - 20 个视频");
  EXPECT_EQ(cell(0, 3), "01:05");
  EXPECT_EQ(fake.requests_to(kFolderVideos)[0].param("media_id"), "9");

  down_on_last_row();
  ASSERT_TRUE(wait_rows(40));
  EXPECT_EQ(status(), "收藏夹: 默认收藏夹 - 40 个视频 [已加载第 2 页]");
  // These two rows are the seam between the pages. A repeat that was kept would show 收藏19 again at
  // row 20.
  EXPECT_EQ(cell(19, 0), "收藏19");
  EXPECT_EQ(cell(20, 0), "收藏20");

  down_on_last_row();
  pump(300);
  EXPECT_EQ(fake.requests_to(kFolderVideos).size(), 2u);
}

TEST_F(ListWindow, AnArticleRowOpensItsPage) {
  ASSERT_TRUE(open(false));
  // The id and the cvid hold the same number, so the expected address is the same whichever of
  // them is read.
  show_rows("articles", {{{"title", "专栏"}, {"type", "article"}, {"id", 12345}, {"cvid", 12345}}});
  put_cursor(0);
  key(GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return !browser_urls.empty(); }, 3000));
  EXPECT_EQ(browser_urls[0], "https://www.bilibili.com/read/cv12345");
}

}  // namespace
}  // namespace vorlent::testing
