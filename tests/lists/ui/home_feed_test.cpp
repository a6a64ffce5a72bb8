// The home feed in the real window: batches, cursors, layouts, F5.
#include <thread>

#include "support/list_window.h"

#include "lists/text_rules.h"

using namespace vorlent;
using namespace vorlent::testing;

// Only batch 4 gets a delay, so the loading state can be checked while that batch is still on its
// way. Each batch brings three rows whose ids are the batch number followed by the row number:
// batch 2 holds 21, 22 and 23.
TEST_F(ListWindow, HomePagesOverFourBatches) {
  serve_web_batches([](int batch) { return batch == 4 ? 800 : 0; });
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(s.mode, "home");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "发布时间", "时长"}));
  EXPECT_EQ(cell(0, 0), "第1批1");
  EXPECT_EQ(cell(0, 1), "UP11");
  EXPECT_EQ(cell(0, 2), lists::date_text(1715946937));
  EXPECT_EQ(cell(0, 3), "3:05");
  EXPECT_EQ(s.results[0]["bvid"], "BV1feed11");
  EXPECT_EQ(s.results[0]["av_id"], 11);
  // The row keeps the length in seconds, 3 * 60 + 5 = 185, while the cell shows it as 3:05.
  EXPECT_EQ(s.results[0]["duration"], 185);
  EXPECT_FALSE(s.results[0].contains("type"));
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "首页已加载：3 条");

  // The user moves on; later batches leave the selection where it is.
  put_cursor(1);
  nav()._load_more();
  ASSERT_TRUE(wait_rows(6));
  EXPECT_EQ(s.list->selected_index(), 1);
  nav()._load_more();
  ASSERT_TRUE(wait_rows(9));
  EXPECT_EQ(status(), "首页已加载：9 条");

  // Down on the last row asks for batch 4.
  put_cursor(8);
  // The cursor is already on row 8 of 0 to 8, so the key cannot move it and asks for more rows
  // instead.
  key(GDK_KEY_Down);
  ASSERT_TRUE(s.loading);
  EXPECT_EQ(status(), "加载首页…（第 4 批）");
  // The ids of batch 4 are missing here because it has not answered yet. These nine are what its
  // request names as already shown.
  EXPECT_EQ(frame->lists().home_feed().home_last_ids, (std::vector<std::int64_t>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
  ASSERT_TRUE(wait_rows(12));
  EXPECT_EQ(s.list->row_count(), 12);
  EXPECT_EQ(s.list->selected_index(), 8);
  EXPECT_EQ(cell(9, 0), "第4批1");

  auto requests = fake.requests_to(kWebFeed);
  ASSERT_EQ(requests.size(), 4u);
  // Nothing has been shown before batch 1, so the parameter is left out rather than sent empty.
  EXPECT_FALSE(requests[0].has_param("last_showlist"));
  EXPECT_EQ(requests[1].param("last_showlist"), "av_11,av_12,av_13");
  // The list of shown videos grows with every batch; it is not just the batch before.
  EXPECT_EQ(requests[3].param("last_showlist"), "av_11,av_12,av_13,av_21,av_22,av_23,av_31,av_32,av_33");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].param("fresh_idx"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].param("brush"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].param("ps"), "12");
  }
}

// The mode is saved before the window opens, so even the first batch goes to the app feed and the
// web feed is never asked.
TEST_F(ListWindow, AppLayoutHasTwoColumnsAndCardsWithoutBvid) {
  ASSERT_TRUE(settings::PlayerConfigManager().set_home_feed_mode("app"));
  fake.on("GET", "app.bilibili.com", kAppFeed, Reply::sample("app.bilibili.com/x/v2/feed/index.json"));
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(pump_until([&] { return !s.results.empty() && !s.loading; }, 5000));
  EXPECT_FALSE(frame->lists().home_feed().home_has_pubdate);
  // Without publish dates the date column is dropped, which moves the duration from column 2 up to
  // column 1 + 1 = 2, where the web layout has the date.
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "时长"}));
  EXPECT_EQ(s.results[0]["bvid"], "");
  EXPECT_EQ(s.results[0]["av_id"], 411978753);
  EXPECT_EQ(s.results[0]["pubdate"], -1);
  EXPECT_EQ(cell(0, 1), "锤子game");
  EXPECT_EQ(cell(0, 2), "1:20");
  EXPECT_EQ(fake.requests_to(kAppFeed).at(0).param("idx"), "1");
  EXPECT_TRUE(fake.requests_to(kWebFeed).empty());

  // Saved and brought back, the list keeps the app layout.
  size_t rows = s.results.size();
  // The cursor moves before the save because the saved state carries the selected row, which
  // Backspace must bring back.
  put_cursor(1);
  s._save_current_to_history();
  show_rows("related", {{{"title", "别的列表"}}});
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "home");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "时长"}));
  EXPECT_EQ(s.results.size(), rows);
  EXPECT_EQ(cell(0, 2), "1:20");
  EXPECT_EQ(s.list->selected_index(), 1);
  EXPECT_EQ(status(), "首页");
  // The next batch after a restore is batch 2.
  nav()._load_more();
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kAppFeed).size() == 2 && !s.loading; }, 5000));
  EXPECT_EQ(fake.requests_to(kAppFeed).at(1).param("idx"), "2");
}

// The first request is held inside the handler while F5 sends a second one. The hold lasts at most
// 3000 * 10 ms = 30 s, longer than the 20 s allowed for the F5 batch, so the old answer cannot
// slip in first.
TEST_F(ListWindow, F5DuringABatchTakesOverWithBatchOne) {
  std::atomic<int> calls{0};
  // The first batch answers only once F5 has replaced it (or after a long
  // while), however slow the machine is.
  auto replaced = std::make_shared<std::atomic<bool>>(false);
  auto old_answered = std::make_shared<std::atomic<bool>>(false);
  fake.on("GET", "api.bilibili.com", kWebFeed, [&calls, replaced, old_answered](const LoggedRequest& r) {
    int n = ++calls;
    // Both requests ask for batch 1, so the call order, not the batch number, decides which titles
    // are marked.
    Reply reply = Reply::json(web_batch(std::stoi(r.param("fresh_idx")), n == 1 ? "旧" : "新"));
    if (n == 1) {
      for (int i = 0; i < 3000 && !*replaced; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      *old_answered = true;
    }
    return reply;
  });
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(s.loading);
  s.list->set_focus();
  key(GDK_KEY_F5);
  // The old request is still held here, so the new batch alone must end the loading state.
  ASSERT_TRUE(pump_until([&] { return calls.load() == 2 && !s.loading; }, 20000));
  *replaced = true;
  ASSERT_TRUE(pump_until([&] { return old_answered->load(); }, 20000));
  // The flag is set before the handler returns, so the reply still needs time to reach the window.
  pump(900);  // the replaced batch's answer comes in now
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(cell(0, 0), "新第1批1");
  // rfind from position 0 matches only at the start, which makes this a prefix check.
  for (const auto& r : s.results) EXPECT_EQ(r["title"].get<std::string>().rfind("新", 0), 0u);
  auto requests = fake.requests_to(kWebFeed);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].param("fresh_idx"), "1");
  EXPECT_FALSE(requests[1].has_param("last_showlist"));
  EXPECT_EQ(frame->lists().home_feed().home_last_ids, (std::vector<std::int64_t>{11, 12, 13}));
  EXPECT_FALSE(s.loading);
}

// The second call fails whatever batch it asks for. The row count does not change then, so the
// test waits for the call and the end of loading.
TEST_F(ListWindow, FailedBatchKeepsTheRowsAndMovesOn) {
  std::atomic<int> calls{0};
  fake.on("GET", "api.bilibili.com", kWebFeed, [&calls](const LoggedRequest& r) {
    if (++calls == 2) return Reply::envelope(-352, nullptr, "风控校验失败");
    return Reply::json(web_batch(std::stoi(r.param("fresh_idx"))));
  });
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  nav()._load_more();
  ASSERT_TRUE(pump_until([&] { return calls.load() == 2 && !s.loading; }, 3000));
  EXPECT_EQ(s.results.size(), 3u);
  EXPECT_EQ(status(), "首页加载失败：API错误：-352 风控校验失败");
  EXPECT_TRUE(dialogs->boxes.empty());
  nav()._load_more();
  ASSERT_TRUE(wait_rows(6));
  // The failed batch 2 is not asked for again: the counter has moved on, and the six rows are
  // batches 1 and 3.
  EXPECT_EQ(fake.requests_to(kWebFeed).at(2).param("fresh_idx"), "3");
}

// Start-up asks the login state once: the saved login, the title and the
// account menu all follow that one answer. The other navigation request is
// the signer's key for the feed.
TEST_F(ListWindow, StartUpAsksTheLoginStateOnce) {
  serve_web_batches();
  ASSERT_TRUE(open());
  ASSERT_TRUE(pump_until([&] { return shell().list->row_count() > 0; }, 5000));
  // The extra time lets a surplus login request show up in the count.
  pump(300);
  EXPECT_EQ(fake.count("/x/web-interface/nav"), 2u);
}
