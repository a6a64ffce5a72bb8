// The shared entry of list sources: the login check, the push rule, the
// clearing, and a page that arrives after its list was replaced.
#include "support/list_window.h"

#include "app/shell/list_source.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {
// Both tests hand this source to begin_own_list. With needs_login and needs_mid both set, a nav
// reply can be refused for a missing login or for a missing user id. The one column given here
// shows up second in column_titles(), after 标题, which the source does not list.
lists::ListSource own_list() {
  lists::ListSource src;
  src.mode = "history";
  src.needs_login = true;
  src.needs_mid = true;
  src.columns = {{u8("UP主"), 150}};
  return src;
}
}  // namespace

TEST_F(ListWindow, LoginCheckRefusesWithItsBoxAndChangesNothing) {
  struct Case {
    const char* name;
    Reply nav;
    std::pair<std::string, std::string> box;
  };
  // Without the id erased, this same sample passes the check in the next test, so the third case
  // is refused for the missing id alone.
  Json no_mid = sample_json("api.bilibili.com/x/web-interface/nav.json");
  no_mid["data"].erase("mid");
  const Case cases[] = {
      {"logged out", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"),
       {"获取用户信息失败: 账号未登录", "错误"}},
      {"isLogin false", Reply::envelope(0, {{"isLogin", false}}), {"请先登录", "提示"}},
      {"no user id", Reply::json(no_mid), {"无法获取用户ID", "错误"}},
  };
  ASSERT_TRUE(open(false));
  // Shown once, before the loop, so each case also checks that the refusals before it left the
  // row, the mode and the empty history alone.
  show_rows("home", {{{"title", "留着"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->boxes.clear();
    fake.get("/x/web-interface/nav", c.nav);
    bool started = false;
    lists::begin_own_list(shell(), own_list(), Json::object(), [&](const Json&) { started = true; });
    // The check runs on a worker; the window goes on meanwhile.
    ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 3000));
    // The box has already come; the extra time lets a wrong start or a second box show itself
    // before the checks below.
    pump(50);
    EXPECT_FALSE(started);
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0], c.box);
    EXPECT_EQ(shell().mode, "home");
    EXPECT_EQ(shell().results.size(), 1u);
    EXPECT_TRUE(shell().history_stack.empty());
  }
}

TEST_F(ListWindow, FirstPagePushesOnceAndFillsRowsWithRecords) {
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "首页行"}}});
  auto& s = shell();
  // Atomic because a fetch may count on another thread while the test reads the number here.
  std::atomic<int> fetches{0};
  auto load = [&](int n, int delay_ms) {
    lists::PageLoad page;
    // The row count and delay are copied because the fetch runs after load() has returned. The
    // counter is taken by reference, and the test waits for both fetches before it leaves the
    // scope.
    page.fetch = [n, delay_ms, &fetches](service::BiliClient&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ++fetches;
      lists::ListPage p;
      for (int i = 0; i < n; ++i)
        p.rows.push_back({{{"title", "记录" + std::to_string(i)}, {"bvid", "BV" + std::to_string(i)}},
                          {"记录" + std::to_string(i), "作者"}});
      return p;
    };
    return page;
  };
  bool begun = false;
  lists::begin_own_list(s, own_list(), {{"page", 1}}, [&](const Json&) { begun = true; });
  ASSERT_TRUE(pump_until([&] { return begun; }, 3000));
  EXPECT_EQ(s.mode, "history");
  EXPECT_EQ(s.mode_data["page"], 1);
  ASSERT_EQ(s.history_stack.size(), 1u);
  EXPECT_EQ(s.history_stack[0].mode, "home");
  // Beginning a list empties it and sets its columns; rows come only with load_page.
  EXPECT_EQ(s.list->row_count(), 0);
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主"}));
  lists::load_page(s, load(2, 400));  // a slow page, then the same list reloads
  begun = false;
  lists::begin_own_list(s, own_list(), Json::object(), [&](const Json&) { begun = true; });
  ASSERT_TRUE(pump_until([&] { return begun; }, 3000));
  EXPECT_EQ(s.history_stack.size(), 1u);  // same mode: no second push
  lists::load_page(s, load(3, 0));
  // Both fetches have to end first: the fast page alone would give three rows while the slow one
  // was still asleep. The count goes up before a page is handed back, so the pump that follows
  // gives the stale page time to arrive if it were going to.
  ASSERT_TRUE(pump_until([&] { return fetches.load() == 2; }, 3000));
  pump(200);
  ASSERT_EQ(s.results.size(), 3u);  // the replaced page never arrived
  // Row i and results[i] must describe the same record.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell(i, 0), s.results[i]["title"].get<std::string>());
  EXPECT_EQ(cell(2, 1), "作者");
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "共 3 条");
  EXPECT_FALSE(s.loading);
}
