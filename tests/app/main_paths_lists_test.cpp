// The account's lists walked by keys in the real main window against the
// fake service serving the service's own sample replies: bangumi through
// the episode chooser to the player, the dynamics feed and its pages, the
// articles, the followed users' videos to their end, a user space with
// nothing in it, and a ranking that fails.
#include <ctime>

#include "social/ui/bangumi_episode_dialog.h"
#include "main_paths.h"

namespace vorlent::testing {
namespace {

// Drives the logged-in account's lists by menu, shortcut and arrow keys, and checks rows, status
// text, message boxes and the requests that were sent. Each case registers the replies for the
// paths it will reach, opens the window, presses keys, waits until the replies have been handled
// and then compares. Replies and dialog handlers must be in place before the key that needs them.
// Waits look for a visible result or a request count, and a short pump comes before checks that
// something did not happen. The path below serves both the dynamics feed and the followed users'
// videos.
const char* kFeedAll = "/x/polymer/web-dynamic/v1/feed/all";

// Formats in the machine's own time zone, so the expected cells hold wherever the tests run. With
// "%m-%d %H:%M", 1723959548 gives 08-18 05:39 in UTC and 08-18 13:39 at UTC+8.
std::string local_time(std::int64_t t, const char* format) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Fixture whose cases start logged in but open the window themselves, so that they can register
// replies first. The vector gets one entry for each player launch, in order, once record_player
// has been called.
struct AccountLists : SocialWindow {
  std::vector<playback::PlayerOpenArgs> opened;

  void SetUp() override {
    SocialWindow::SetUp();
    log_in();
  }
  // The built-in player's arguments are recorded; without a media seam
  // its window does not open.
  void record_player() {
    // Needs the window, so this must be called after open().
    shell().player_mode = "builtin";
    frame->playback().launchers.prepare_player = [this](playback::PlayerOpenArgs& a) {
      // Copied before the backend and dialogs are replaced, so the record holds what the program
      // itself passed.
      opened.push_back(a);
      // A null backend is what keeps the player window from opening.
      a.make_backend = [](const std::vector<std::string>&) { return std::shared_ptr<playback::MediaBackend>(); };
      a.dialogs = std::make_shared<RecordingDialogs>();
    };
  }
  // A later feed page of `n` copies of the sample's first video item.
  static Json feed_page(int n, const std::string& offset, bool has_more) {
    Json sample = sample_json("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json");
    // Made an array explicitly, so that a page of 0 items carries an empty list and not null.
    Json items = Json::array();
    for (int i = 0; i < n; ++i) {
      Json it = sample["data"]["items"][0];
      // Gives each copy an id of its own: a page of two has 90000 and 90001.
      it["id_str"] = "9000" + std::to_string(i);
      items.push_back(it);
    }
    return {{"code", 0}, {"message", "0"}, {"data", {{"items", items}, {"offset", offset}, {"has_more", has_more}}}};
  }
};

TEST_F(AccountLists, BangumiEnterChoosesAnEpisodeAndPlaysIt) {
  fake.get("/x/space/bangumi/follow/list", Reply::sample("api.bilibili.com/x/space/bangumi/follow/list.json"));
  // The two episodes differ in every id, so the play request shows which one was chosen.
  const Json episodes = Json::array({{{"title", "1"}, {"long_title", "起"}, {"ep_id", 307446}, {"cid", 5001}},
                                     {{"title", "2"}, {"long_title", "承"}, {"ep_id", 307447}, {"cid", 5002}}});
  fake.get("/pgc/view/web/season",
           Reply::json({{"code", 0}, {"message", "success"}, {"result", {{"episodes", episodes}}}}));
  fake.get("/pgc/player/web/playurl", Reply::sample("api.bilibili.com/pgc/player/web/playurl.json"));
  ASSERT_TRUE(open(false));
  record_player();
  // Gives the window a list to leave, which the history check below then finds.
  show_rows("home", {{{"title", "首页行"}}});

  ASSERT_TRUE(choose_in_menu_bar(frame, "内容(&C)", GDK_KEY_c, {"我的追番"}));
  ASSERT_TRUE(wait_rows(2));
  EXPECT_EQ(shell().mode, "bangumi");
  // The 25 is not the number of rows waited for, which is 2.
  EXPECT_EQ(status(), "我的番剧 25 部");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "观看进度", "最新话", "评分"}));
  EXPECT_EQ(cell(0, 0), "异度侵入 ID:INVADED");
  EXPECT_EQ(cell(0, 2), "全13话");
  EXPECT_EQ(cell(0, 3), "9.8分");
  ASSERT_EQ(shell().history_stack.size(), 1u);
  EXPECT_EQ(shell().history_stack[0].mode, "home");
  auto follow = fake.requests_to("/x/space/bangumi/follow/list");
  ASSERT_EQ(follow.size(), 1u);
  EXPECT_EQ(follow[0].param("type"), "1");
  EXPECT_EQ(follow[0].param("ps"), "20");

  // Enter on the first season; Down and Enter in the chooser take the
  // second episode.
  std::string chooser_title;
  int chooser_rows = 0;
  // Registered before Return is pressed, because the chooser is modal and has to be answered from
  // inside its own loop.
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) {
    chooser_title = app::to_utf8(d->GetTitle());
    chooser_rows = d->list()->GetItemCount();
    press_key(d, GDK_KEY_Down);
    press_key(d, GDK_KEY_Return);
  });
  put_cursor(0);
  key(GDK_KEY_Return);
  // The recorded launch is the last step of the chain from season request to chooser to play
  // request, so waiting for it covers them all.
  ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, 8000)) << status();
  EXPECT_EQ(chooser_title, "选择集数 - 异度侵入 ID:INVADED");
  EXPECT_EQ(chooser_rows, 2);
  EXPECT_EQ(fake.requests_to("/pgc/view/web/season")[0].param("season_id"), "29310");
  auto play = fake.requests_to("/pgc/player/web/playurl");
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].param("cid"), "5002");
  EXPECT_EQ(play[0].param("ep_id"), "307447");
  EXPECT_EQ(play[0].param("qn"), "80");
  EXPECT_EQ(play[0].param("fnval"), "16");
  // The suffix is the episode's "title", 2, and not its "long_title".
  EXPECT_EQ(opened[0].title, "异度侵入 ID:INVADED - 2");
  EXPECT_EQ(opened[0].cid, 5002);
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // address is left open.
  EXPECT_EQ(opened[0].video_url.rfind("https://cn-lnsy-cu-v-02.bilivideo.com/upgcxcode/", 0), 0u);
  EXPECT_EQ(opened[0].headers.at("Referer"), "https://www.bilibili.com/");
  // The message after << is evaluated only when the check fails, that is when a first box exists.
  EXPECT_TRUE(answers->boxes.empty()) << answers->boxes[0].first;

  // Esc in the chooser plays nothing.
  bool cancelled = false;
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) {
    cancelled = true;
    press_key(d, GDK_KEY_Escape);
  });
  put_cursor(0);
  key(GDK_KEY_Return);
  // The count reaches 2 because opening the same season again asks for its episodes again.
  ASSERT_TRUE(pump_until([&] { return cancelled && fake.count("/pgc/view/web/season") == 2; }, 8000));
  // Time for a play request to turn up, if Esc had wrongly led to one, before the counts are
  // compared.
  pump(300);
  EXPECT_EQ(fake.count("/pgc/player/web/playurl"), 1u);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(answers->boxes.empty());

  // A season without episodes says so and opens no chooser.
  fake.get("/pgc/view/web/season",
           Reply::json({{"code", 0}, {"message", "success"}, {"result", {{"episodes", Json::array()}}}}));
  bool chooser = false;
  // Closes the chooser should it appear after all, so that the case fails on the flag instead of
  // hanging in a modal loop.
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) {
    chooser = true;
    press_key(d, GDK_KEY_Escape);
  });
  put_cursor(1);
  key(GDK_KEY_Return);
  ASSERT_TRUE(wait_boxes(1));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"提示: 没有找到番剧集数"}));
  pump(200);
  EXPECT_FALSE(chooser);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AccountLists, DynamicsFirstPageThenLaterPagesUntilAnEmptyOne) {
  Json first = sample_json("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json");
  const std::string cursor = first["data"]["offset"];
  // Answers by cursor: no offset gives the sample page, the sample's cursor gives two items with
  // an empty offset, and anything else, here 90001, gives an empty page that ends the feed.
  fake.on("GET", "api.bilibili.com", kFeedAll, [&](const LoggedRequest& r) {
    if (r.param("offset").empty()) return Reply::json(first);
    if (r.param("offset") == cursor) return Reply::json(feed_page(2, "", true));
    return Reply::json(feed_page(0, "", false));
  });
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "首页行"}}});

  put_cursor(0);
  key(GDK_KEY_d, kCtrl);
  ASSERT_TRUE(wait_rows(3));
  auto& s = shell();
  EXPECT_EQ(s.mode, "dynamics");
  EXPECT_EQ(status(), "关注动态 3 条");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "时间"}));
  EXPECT_EQ(cell(0, 0), "青岛LUCIFER: [视频] 老板娘今天是可爱鬼呀！");
  EXPECT_EQ(cell(0, 1), "青岛LUCIFER");
  EXPECT_EQ(cell(0, 2), local_time(1723959548, "%m-%d %H:%M"));
  EXPECT_EQ(s.results[0]["dynamic_id"], "966887968322093078");
  // A picture post's long description: its first 150 characters.
  const std::string desc = first["data"]["items"][2]["modules"]["module_dynamic"]["desc"]["text"];
  // Left works on a wxString and so counts characters; cutting the UTF-8 text at 150 bytes could
  // split a Chinese character.
  EXPECT_EQ(s.results[2]["title"], "碧蓝航线: " + app::to_utf8(u8(desc).Left(150)) + "...");
  EXPECT_EQ(s.mode_data["offset"], cursor);
  EXPECT_TRUE(s.history_stack.empty()) << "the feed pushes nothing";
  EXPECT_EQ(s.list->selected_index(), 0);

  // The next page asks the reply's cursor; its own cursor is the last id.
  down_on_last_row();
  // Three rows from the first page and two from the second.
  ASSERT_TRUE(wait_rows(5));
  auto asked = fake.requests_to(kFeedAll);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].param("offset"), cursor);
  EXPECT_EQ(status(), "动态列表 5 条");
  // The row comes from the same sample item as row 0, yet a later page shows this plain title, and
  // below it a date with the year.
  EXPECT_EQ(cell(3, 0), "动态");
  EXPECT_EQ(cell(3, 1), "青岛LUCIFER");
  EXPECT_EQ(cell(3, 2), local_time(1723959548, "%Y-%m-%d %H:%M"));
  // That reply had an empty offset, so the id of its second item, 90001, stands in as the cursor.
  EXPECT_EQ(s.mode_data["offset"], "90001");

  // An empty page ends the feed: the next move onto the last row asks nothing.
  down_on_last_row();
  // An empty page adds no row, so the end of the load shows only in the third request and the
  // cleared loading flag.
  ASSERT_TRUE(pump_until([&] { return fake.count(kFeedAll) == 3 && !s.loading; }, 5000));
  EXPECT_EQ(fake.requests_to(kFeedAll)[2].param("offset"), "90001");
  EXPECT_EQ(status(), "动态列表 5 条");
  down_on_last_row();
  pump(300);
  EXPECT_EQ(fake.count(kFeedAll), 3u);
  EXPECT_EQ(s.results.size(), 5u);
}

TEST_F(AccountLists, ArticlesLoadTheOwnListOfThirty) {
  fake.get("/x/space/article", Reply::sample("api.bilibili.com/x/space/article.json"));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "首页行"}}});
  ASSERT_TRUE(choose_in_menu_bar(frame, "内容(&C)", GDK_KEY_c, {"我的专栏"}));
  ASSERT_TRUE(wait_rows(2));
  auto& s = shell();
  EXPECT_EQ(s.mode, "articles");
  // The first number counts the loaded rows, the second is the total, which is also kept in
  // mode_data as "count".
  EXPECT_EQ(status(), "专栏文章 2 篇,共 1563 篇");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "作者", "发布时间", "阅读"}));
  EXPECT_EQ(cell(0, 0), "B站UP主日报2022年10月08日23点（v1.1）");
  EXPECT_EQ(cell(0, 1), "狸工智能");
  EXPECT_EQ(cell(0, 2), local_time(1665278884, "%Y-%m-%d"));
  EXPECT_EQ(cell(0, 3), "689");
  EXPECT_EQ(cell(1, 3), "1021");
  EXPECT_EQ(s.results[0]["cvid"], 18989884);
  EXPECT_EQ(s.mode_data["count"], 1563);
  auto asked = fake.requests_to("/x/space/article");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("mid"), "293793435");
  EXPECT_EQ(asked[0].param("pn"), "1");
  EXPECT_EQ(asked[0].param("ps"), "30");
  ASSERT_EQ(s.history_stack.size(), 1u);
  EXPECT_EQ(s.history_stack[0].mode, "home");
  EXPECT_EQ(s.list->selected_index(), 0);
}

TEST_F(AccountLists, FollowedVideosEndWithTheirTexts) {
  // One way for the second page to end the list, with the row count and status expected after it.
  struct Case {
    const char* name;
    Json second_page;
    size_t rows_after;
    const char* status_after;
  };
  Json more = feed_page(1, "", false);
  // An id of its own makes this a different video from the one in the first row, whose item it
  // copies.
  more["data"]["items"][0]["modules"]["module_dynamic"]["major"]["archive"]["bvid"] = "BV1later";
  const Case cases[] = {
      {"an empty page", feed_page(0, "", false), 2, "没有更多关注用户视频了"},
      {"a page without a cursor", more, 3, "关注用户视频 - 共3条"},
  };
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same window and fake service; clearing the log lets each count its
    // requests from zero.
    fake.clear_log();
    Json first = sample_json("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json");
    const Json page2 = c.second_page;
    // Captures copies, because the handler stays registered after this round's locals are gone.
    fake.on("GET", "api.bilibili.com", kFeedAll, [first, page2](const LoggedRequest& r) {
      return Reply::json(r.param("offset").empty() ? first : page2);
    });
    put_cursor(0);
    key(GDK_KEY_t, kCtrl);
    ASSERT_EQ(cell(1, 0), "关注");
    put_cursor(1);
    key(GDK_KEY_Return);
    // The sample's two videos; its picture post has none.
    ASSERT_TRUE(wait_rows(2));
    EXPECT_EQ(shell().mode, "followings_videos");
    EXPECT_EQ(status(), "关注用户视频");
    EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "发布时间", "时长"}));
    EXPECT_EQ(cell(0, 0), "老板娘今天是可爱鬼呀！");
    EXPECT_EQ(cell(0, 1), "青岛LUCIFER");
    EXPECT_EQ(cell(0, 2), local_time(1723959548, "%Y-%m-%d"));
    EXPECT_EQ(cell(0, 3), "00:16");
    EXPECT_EQ(shell().results[0]["bvid"], "BV1oeWNebEv2");

    down_on_last_row();
    ASSERT_TRUE(pump_until([&] { return fake.count(kFeedAll) == 2 && !shell().loading; }, 5000));
    pump(100);
    EXPECT_EQ(fake.requests_to(kFeedAll)[1].param("offset"), first["data"]["offset"].get<std::string>());
    // The two rows of the first page plus what the second brought: 2 + 0 or 2 + 1.
    EXPECT_EQ(shell().results.size(), c.rows_after);
    EXPECT_EQ(status(), c.status_after);

    // The end: every further move only says so.
    for (int i = 0; i < 2; ++i) {
      // Cleared first, so that the text found below was written by this move and is not left from
      // the one before.
      shell().set_status("");
      down_on_last_row();
      pump(200);
      EXPECT_EQ(status(), "已加载全部关注用户视频");
    }
    // Still the two page requests: the moves past the end sent none.
    EXPECT_EQ(fake.count(kFeedAll), 2u);
  }
}

TEST_F(AccountLists, AnEmptyUserSpaceSaysSoInABox) {
  // A row of the user space, the request it leads to, the empty reply to that request and the box
  // expected for it.
  struct Case {
    int choice_row;
    const char* path;
    const char* user_param;  // the query's name of the user id
    Reply reply;
    const char* box;
  };
  const Case cases[] = {
      {2, "/x/polymer/web-dynamic/v1/feed/space", "host_mid",
       Reply::envelope(0, {{"has_more", false}, {"items", Json::array()}, {"offset", ""}}), "提示: 用户 某UP 暂无动态内容"},
      {1, "/x/polymer/web-space/seasons_series_list", "mid",
       Reply::envelope(0, {{"items_lists",
                            {{"page", {{"page_num", 1}, {"page_size", 20}, {"total", 0}}},
                             {"seasons_list", Json::array()},
                             {"series_list", Json::array()}}}}),
       "提示: 用户 某UP 暂无合集内容"},
  };
  fake.with_wbi_keys();
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    fake.get(c.path, c.reply);
    // Without this the box of the previous case would satisfy the wait for one box below.
    answers->boxes.clear();
    // The id 777 of this search result has to reach the request under the name given in the case.
    show_rows("search", {{{"type", "user"}, {"title", "某UP"}, {"mid", 777}}});
    put_cursor(0);
    key(GDK_KEY_Return);
    ASSERT_EQ(shell().mode, "user_space");
    // The choices of the user space; the cases take the third (row 2) and the second (row 1).
    ASSERT_EQ(shell().results.size(), 3u);
    put_cursor(c.choice_row);
    key(GDK_KEY_Return);
    ASSERT_TRUE(wait_boxes(1));
    pump(100);
    EXPECT_EQ(boxes_since(), std::vector<std::string>{c.box});
    EXPECT_EQ(fake.requests_to(c.path).back().param(c.user_param), "777");
    EXPECT_EQ(shell().mode, "user_space");
    // The choices are gone although the mode has not changed, so the next case builds its own
    // search row again.
    EXPECT_TRUE(shell().results.empty());
    EXPECT_FALSE(shell().loading);
  }
}

TEST_F(AccountLists, ARankingThatFailsSaysSoAndBackspaceShowsTheRegions) {
  // The service reports failure inside the reply, with a negative code, a message and null data.
  fake.get("/x/web-interface/ranking/v2", Reply::envelope(-400, nullptr, "请求错误"));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "首页行"}}});
  put_cursor(0);
  key(GDK_KEY_k, kCtrl);
  // Checked right after the key, with no reply registered for the regions: they do not come from a
  // request.
  ASSERT_EQ(shell().mode, "ranking_menu");
  EXPECT_EQ(cell(0, 0), "全站排行榜");
  put_cursor(0);
  key(GDK_KEY_Return);
  ASSERT_TRUE(wait_boxes(1));
  pump(100);
  auto& s = shell();
  ASSERT_EQ(answers->boxes.size(), 1u);
  EXPECT_EQ(answers->boxes[0].second, "错误");
  const std::string text = answers->boxes[0].first;
  // Only the beginning and the service's own message are fixed; the wording between them may
  // change.
  EXPECT_EQ(text.rfind("加载排行榜失败: ", 0), 0u) << text;
  EXPECT_NE(text.find("请求错误"), std::string::npos) << text;
  EXPECT_EQ(status(), text);
  // The mode and columns are already those of the ranking when the load fails, so the user is left
  // in an empty ranking and not in the region list.
  EXPECT_EQ(s.mode, "ranking");
  EXPECT_EQ(s.list->row_count(), 0);
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "播放量"}));
  // The first region, the whole site, is asked for as rid 0.
  EXPECT_EQ(fake.requests_to("/x/web-interface/ranking/v2")[0].param("rid"), "0");

  // Going back works from the empty list too, and puts the cursor on the first region.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "ranking_menu");
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "排行榜 - 选择分区查看排行，按Backspace返回");
}

}  // namespace
}  // namespace vorlent::testing
