// Backspace: saved lists come back with their rows, selection, scroll
// position, keyword and columns; loads of the list left behind are dropped.
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "support/drawn_columns.h"
#include "support/list_window.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

std::vector<Json> search_rows(int videos) {
  std::vector<Json> rows;
  for (int i = 0; i < videos; ++i)
    rows.push_back({{"title", "搜索结果" + std::to_string(i)}, {"author", "作者"}, {"bvid", "BV1s" + std::to_string(i)},
                    {"pubdate", 0}, {"duration", i == 1 ? Json("3:05") : Json(0)}});
  rows.push_back({{"type", "user"}, {"title", "某UP"}, {"desc", "某UP 粉丝 10"}, {"mid", 42}});
  return rows;
}

// Enter on any video leads to a list of two parts, "A" and "B".
void serve_a_video_of_two_parts(FakeService& fake) {
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  view["data"]["rights"]["is_stein_gate"] = 0;
  fake.get("/x/web-interface/view", Reply::json(view));
  fake.get("/x/player/pagelist", Reply::envelope(0, Json::array({{{"cid", 11}, {"page", 1}, {"part", "A"}},
                                                                  {{"cid", 12}, {"page", 2}, {"part", "B"}}})));
}

}  // namespace

TEST_F(ListWindow, SearchUserVideosAndBackTwice) {
  serve_web_batches();
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  key(GDK_KEY_BackSpace);  // nothing saved yet: nothing happens
  EXPECT_EQ(s.mode, "home");
  EXPECT_EQ(s.results.size(), 3u);

  // A user search, as the search list shows it (saved home list below it).
  s._save_current_to_history();
  app::NavState search;
  search.mode = "search";
  search.mode_data = {{"keyword", "某UP"}, {"search_type", "bili_user"}};
  search.results = search_rows(60);
  s.modes.find("search")->restore(search);
  frame->lists().search_list().search_keyword = "某UP";
  s.search_ctrl->ChangeValue("");
  s.search_type_choice->SetSelection(0);
  put_cursor(60);  // the user row, far down the list
  s.list->ensure_visible(60);
  pump(200);
  const int search_top = s.list->top_row();
  ASSERT_GT(search_top, 0);

  // Open the user: the search list is saved with the activated row.
  s._save_current_to_history_at(60);
  show_rows("user_space",
            {{{"type", "user_content_option"}, {"title", "投稿视频"}, {"content_type", "videos"}},
             {{"type", "user_content_option"}, {"title", "动态"}, {"content_type", "dynamics"}},
             {{"type", "user_content_option"}, {"title", "合集和列表"}, {"content_type", "collections"}}},
            {{"mid", 42}, {"uname", "某UP"}});
  put_cursor(1);
  // Their videos: the choices are saved.
  s._save_current_to_history();
  show_rows("user_space", {{{"title", "UP的视频"}, {"created", 1715946937}}},
            {{"mid", 42}, {"uname", "某UP"}, {"content_type", "videos"}, {"total", 1}});
  s.list->set_column_width(0, 222);

  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "user_space");
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(cell(1, 0), "动态");
  EXPECT_EQ(s.list->selected_index(), 1);
  EXPECT_EQ(status(), "某UP - 选择要查看的内容");
  EXPECT_FALSE(s.mode_data.contains("content_type"));

  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "search");
  ASSERT_EQ(s.results.size(), 61u);
  EXPECT_EQ(s.list->selected_index(), 60);
  EXPECT_GT(s.list->top_row(), 0);
  EXPECT_EQ(app::to_utf8(s.search_ctrl->GetValue()), "某UP");
  EXPECT_EQ(s.search_type_choice->GetSelection(), 1);
  EXPECT_EQ(status(), "搜索：某UP");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "发布时间", "时长"}));
  EXPECT_EQ(s.list->column_width(0), 300);
  EXPECT_EQ(s.list->column_width(1), 150);
  EXPECT_EQ(s.list->column_width(2), 150);
  EXPECT_GE(s.list->column_width(3), 100);  // GTK widens the last column to the edge
  EXPECT_EQ(cell(1, 3), "3:05");
  EXPECT_EQ(cell(0, 3), "-");
  EXPECT_EQ(cell(0, 2), "-");
  EXPECT_EQ(cell(60, 0), "某UP 粉丝 10");
  EXPECT_EQ(cell(60, 1), "");

  // And the home list below it, with its rows; its next batch is batch 2.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "home");
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(cell(2, 0), "第1批3");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "发布时间", "时长"}));
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_TRUE(s.history_stack.empty());
  nav()._load_more();
  ASSERT_TRUE(wait_rows(6));
  EXPECT_EQ(fake.requests_to(kWebFeed).back().param("fresh_idx"), "2");
  EXPECT_FALSE(fake.requests_to(kWebFeed).back().has_param("last_showlist"));
}

// Column 0 is the title column: a list that named it otherwise gives it
// back as "标题" when Backspace returns to the list before it, and every list
// gets its own columns back, also where its restorer keeps the columns shown.
TEST_F(ListWindow, TheFirstHeaderIsTheTitleAgainAfterBackspace) {
  serve_web_batches();
  serve_a_video_of_two_parts(fake);
  fake.with_wbi_keys();
  fake.get("/x/space/wbi/arc/search",
           Reply::envelope(0, {{"list", {{"vlist", {{{"title", "投稿"}, {"bvid", "BV1up1"}, {"aid", 501},
                                                     {"created", 1715946937}, {"length", "03:05"}}}}}},
                               {"page", {{"count", 1}, {"pn", 1}}}}));
  ASSERT_TRUE(open());
  ASSERT_TRUE(wait_rows(3));
  const std::vector<std::string> video_columns{"标题", "UP主", "发布时间", "时长"};
  auto live_menu = [this] { key(GDK_KEY_l, kCtrl); };
  // A user's space, opened from a user row of a search.
  auto open_space = [this] {
    shell()._save_current_to_history();
    show_rows("search", {{{"type", "user"}, {"title", "某人"}, {"mid", 3}}}, {{"keyword", "某"}});
    put_cursor(0);
    key(GDK_KEY_Return);
  };
  struct Case {
    const char* name;
    std::function<void()> from;  // shows the list to come back to, when it is not the home list
    const char* from_mode;
    std::function<void()> go;
    const char* mode;    // the list gone to
    const char* header;  // column 0 there
  };
  const Case cases[] = {
      {"the live menu (Ctrl+L)", nullptr, "home", live_menu, "live_menu", "菜单"},
      {"the parts of a video", nullptr, "home",
       [this] {
         put_cursor(0);
         key(GDK_KEY_Return);
       },
       "multipart_selection", "名称"},
      {"a user space's choices, then the live menu", open_space, "user_space", live_menu, "live_menu", "菜单"},
      {"a user's videos, then the live menu",
       [&] {
         open_space();
         put_cursor(0);
         key(GDK_KEY_Return);
         ASSERT_TRUE(wait_rows(1));
       },
       "user_space", live_menu, "live_menu", "菜单"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.from) c.from();
    ASSERT_TRUE(pump_until([&] { return shell().mode == c.from_mode && !shell().loading; }, 5000));
    const std::vector<std::string> before = column_titles();
    EXPECT_EQ(before, video_columns);
    shell().list->set_focus();
    c.go();
    ASSERT_TRUE(pump_until([&] { return shell().mode == c.mode; }, 5000));
    EXPECT_EQ(column_titles().at(0), c.header);
    put_cursor(0);
    key(GDK_KEY_BackSpace);
    ASSERT_EQ(shell().mode, c.from_mode);
    EXPECT_EQ(column_titles(), before);
    // Back to the home list for the next case.
    while (shell().mode != "home" && !shell().history_stack.empty()) key(GDK_KEY_BackSpace);
    ASSERT_EQ(shell().mode, "home");
  }
}

// The widths GTK draws: every column keeps the width it was given, and the
// first column takes the room the window has, on every list, after
// Backspace as at the start, and when the window grows.
TEST_F(ListWindow, ColumnsKeepTheirWidthsAndTheTitlesTheRoomAcrossListsAndBackspace) {
  serve_web_batches();
  serve_a_video_of_two_parts(fake);
  ASSERT_TRUE(open());
  ASSERT_TRUE(wait_rows(3));
  auto& list = *shell().list;
  auto settled = [&] {
    EXPECT_TRUE(pump_until([&] { return bool(columns_fill_the_room(list, 0)); }, 5000))
        << columns_fill_the_room(list, 0).message();
  };
  const std::vector<int> home_widths{150, 150, 100};
  auto others = [&] {
    std::vector<int> out;
    for (int c = 1; c < list.column_count(); ++c) out.push_back(drawn_width(list, c));
    return out;
  };
  settled();
  EXPECT_EQ(others(), home_widths);
  const int title_at_start = drawn_width(list, 0);

  struct Step {
    const char* name;
    std::function<void()> keys;
    const char* mode;
    std::vector<int> widths;  // of the columns after the first
  };
  const Step steps[] = {
      {"Enter on the video of several parts", [&] { key(GDK_KEY_Return); }, "multipart_selection", {100}},
      {"Backspace to the home list", [&] { key(GDK_KEY_BackSpace); }, "home", home_widths},
      {"the live menu (Ctrl+L)", [&] { key(GDK_KEY_l, kCtrl); }, "live_menu", {}},
      {"Backspace to the home list again", [&] { key(GDK_KEY_BackSpace); }, "home", home_widths},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    put_cursor(0);
    step.keys();
    ASSERT_TRUE(pump_until([&] { return shell().mode == step.mode && !shell().loading; }, 5000));
    settled();
    EXPECT_EQ(others(), step.widths);
  }
  EXPECT_EQ(drawn_width(list, 0), title_at_start);

  frame->SetSize(1200, 640);
  ASSERT_TRUE(pump_until([&] { return drawn_width(list, 0) > title_at_start; }, 5000));
  settled();
  EXPECT_EQ(others(), home_widths);
}

TEST_F(ListWindow, StaleBatchAfterBackspaceLeavesTheRestoredListAlone) {
  serve_web_batches([](int batch) { return batch == 2 ? 700 : 0; });
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  app::NavState search;
  search.mode = "search";
  search.mode_data = {{"keyword", "k"}};
  search.results = search_rows(2);
  search.selected_index = 1;
  s.history_stack.push_back(search);

  s.list->set_focus();
  nav()._load_more();  // batch 2, slow
  ASSERT_TRUE(s.loading);
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "search");
  EXPECT_FALSE(s.loading);
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kWebFeed).size() == 2; }, 2000));
  pump(1000);  // the batch has answered by now
  EXPECT_EQ(s.mode, "search");
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(s.list->row_count(), 3);
  EXPECT_EQ(cell(0, 0), "搜索结果0");
  EXPECT_EQ(s.list->selected_index(), 1);
  EXPECT_EQ(status(), "搜索：k");
  EXPECT_FALSE(s.loading);
}

TEST_F(ListWindow, SavedStatesAreCopiesAndUnknownModesFallBackHome) {
  serve_web_batches();
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  s.mode_data = {{"nested", {{"n", 1}}}};
  s._save_current_to_history();
  // Changing the shown list afterwards never reaches the saved state.
  s.mode_data["nested"]["n"] = 2;
  s.results[0]["title"] = "改过";
  EXPECT_EQ(s.history_stack.back().mode_data["nested"]["n"], 1);
  EXPECT_EQ(s.history_stack.back().results[0]["title"], "第1批1");

  // A saved "favorite_videos" list brings back a fresh home feed.
  app::NavState fav;
  fav.mode = "favorite_videos";
  s.history_stack.push_back(fav);
  show_rows("search", search_rows(1));
  s.list->set_focus();
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "home");
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(fake.requests_to(kWebFeed).size(), 2u);
  EXPECT_EQ(fake.requests_to(kWebFeed).back().param("fresh_idx"), "1");
  EXPECT_EQ(s.history_stack.size(), 1u);
}
